#include "ZarvoClient/RemoteDesktop/ViewerLaunch.h"

#include "ZarvoClient/RemoteDesktop/ChildProcess.h"
#include "ZarvoClient/RemoteDesktop/FrameSocketReader.h"
#include "ZarvoClient/RemoteDesktop/LocalBridge.h"
#include "ZarvoClient/RemoteDesktop/RDPSession.h"

#include <unistd.h>

namespace zarvo {

std::expected<void, RemoteDesktopError> startViewer(
    RDPSession& session, int relaySocket, const ViewerLogin& login, const RemoteAccess::ProgramPlaces& places)
{
    const auto giveUp = [relaySocket](RemoteDesktopError error) {
        ::close(relaySocket);
        return std::unexpected(std::move(error));
    };
    const std::optional<QString> helper = RemoteAccess::freeRDPHelper(places);
    if (!helper)
        return giveUp({ RemoteDesktopError::Code::viewerUnavailable, {} });
    auto bridge = LocalBridge::open(relaySocket);
    if (!bridge)
        return giveUp(bridge.error());
    auto reader = FrameSocketReader::listen([&session](const QByteArray& jpeg) { session.storeFrame(jpeg); });
    if (!reader)
        return giveUp(reader.error());

    QStringList arguments { QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
        QString::number((*bridge)->port()), QStringLiteral("--frame-socket"), (*reader)->frameSocketPath(),
        QStringLiteral("--input-socket"), (*reader)->inputSocketPath(), QStringLiteral("--cert-sha256"),
        login.certificateSHA256, QStringLiteral("--width"), QString::number(login.width), QStringLiteral("--height"),
        QString::number(login.height), QStringLiteral("--password-stdin") };
    if (!login.user.isEmpty())
        arguments << QStringLiteral("--user") << login.user;
    if (!login.domain.isEmpty())
        arguments << QStringLiteral("--domain") << login.domain;
    auto viewer = ChildProcess::start(*helper, arguments, login.password.toUtf8() + '\n');
    if (!viewer)
        return giveUp(viewer.error());

    std::shared_ptr<LocalBridge> sharedBridge = std::move(*bridge);
    std::shared_ptr<ChildProcess> sharedViewer = std::move(*viewer);
    std::shared_ptr<FrameSocketReader> sharedReader = std::move(*reader);
    session.attachRelay(relaySocket, [sharedBridge, sharedViewer, sharedReader] {
        sharedBridge->stop();
        sharedViewer->stop();
        sharedReader->stop();
    });
    return {};
}

} // namespace zarvo
