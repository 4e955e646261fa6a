#include "ZarvoClient/RemoteDesktop/ViewerLaunch.h"

#include "ZarvoClient/Core/NotificationStore.h"
#include "ZarvoClient/RemoteDesktop/ChildProcess.h"
#include "ZarvoClient/RemoteDesktop/FrameSocketReader.h"
#include "ZarvoClient/RemoteDesktop/LocalBridge.h"
#include "ZarvoClient/RemoteDesktop/RDPSession.h"

#include <QFile>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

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

std::expected<void, RemoteDesktopError> startFrameViewer(RDPSession& session, int relaySocket, bool viewingOnly)
{
    const auto giveUp = [relaySocket](RemoteDesktopError error) {
        ::close(relaySocket);
        return std::unexpected(std::move(error));
    };
    auto reader = FrameSocketReader::listen([&session](const QByteArray& jpeg) { session.storeFrame(jpeg); });
    if (!reader)
        return giveUp(reader.error());
    // The relay's frames go in where the viewer's would.
    const QByteArray path = QFile::encodeName((*reader)->frameSocketPath());
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::min(size_t(path.size()), sizeof address.sun_path - 1));
    const int link = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (link < 0 || ::connect(link, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (link >= 0)
            ::close(link);
        return giveUp({ RemoteDesktopError::Code::bridgeFailed, QStringLiteral("frame socket") });
    }
    auto bridge = LocalBridge::join(relaySocket, link);
    if (!bridge)
        return giveUp(bridge.error());

    std::shared_ptr<LocalBridge> sharedBridge = std::move(*bridge);
    std::shared_ptr<FrameSocketReader> sharedReader = std::move(*reader);
    session.attachRelay(relaySocket, [sharedBridge, sharedReader] {
        sharedBridge->stop();
        sharedReader->stop();
    });
    if (viewingOnly)
        NotificationStore::shared().notify(QStringLiteral("info"),
            RemoteDesktopError { RemoteDesktopError::Code::viewingOnly, {} }.description(), true);
    return {};
}

} // namespace zarvo
