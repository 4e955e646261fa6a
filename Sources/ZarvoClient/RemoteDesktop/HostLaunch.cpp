#include "ZarvoClient/RemoteDesktop/HostLaunch.h"

#include "ZarvoClient/RemoteDesktop/ChildProcess.h"
#include "ZarvoClient/RemoteDesktop/LocalBridge.h"
#include "ZarvoClient/RemoteDesktop/RDPSession.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace zarvo {

namespace {

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// A loopback port nothing listens on now; the server binds it itself.
std::optional<quint16> freeLoopbackPort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return std::nullopt;
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    const bool bound = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(probe);
    return bound ? std::optional(ntohs(address.sin_port)) : std::nullopt;
}

int connectLoopback(quint16 port)
{
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    if (descriptor >= 0 && ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return descriptor;
    if (descriptor >= 0)
        ::close(descriptor);
    return -1;
}

// The server needs a moment to listen; it is given up on when it quits or the limit passes.
int linkToServer(const ChildProcess& server, quint16 port, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (server.isRunning() && std::chrono::steady_clock::now() < deadline) {
        if (const int link = connectLoopback(port); link >= 0)
            return link;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

} // namespace

std::expected<void, RemoteDesktopError> startHost(RDPSession& session, int relaySocket,
    const RemoteAccess::ProgramPlaces& places, std::chrono::milliseconds startLimit)
{
    const auto giveUp = [relaySocket](RemoteDesktopError error) {
        ::close(relaySocket);
        return std::unexpected(std::move(error));
    };
    const std::optional<QString> shadow = RemoteAccess::shadowHost(places);
    if (!shadow)
        return giveUp({ RemoteDesktopError::Code::hostUnavailable, {} });
    const std::optional<quint16> port = freeLoopbackPort();
    if (!port)
        return giveUp({ RemoteDesktopError::Code::hostStartFailed, QStringLiteral("no loopback port") });
    // No login of its own: the user's consent admitted the peer, and a login here would have to be this
    // computer's account password.
    auto server = ChildProcess::start(*shadow,
        { QStringLiteral("/port:%1").arg(*port), QStringLiteral("/bind-address:127.0.0.1"), QStringLiteral("-auth") },
        {});
    if (!server)
        return giveUp({ RemoteDesktopError::Code::hostStartFailed, server.error().detail });
    const int link = linkToServer(**server, *port, startLimit);
    if (link < 0)
        return giveUp({ RemoteDesktopError::Code::hostStartFailed, QStringLiteral("it did not listen") });
    auto bridge = LocalBridge::join(relaySocket, link);
    if (!bridge)
        return giveUp(bridge.error());

    std::shared_ptr<LocalBridge> sharedBridge = std::move(*bridge);
    std::shared_ptr<ChildProcess> sharedServer = std::move(*server);
    session.attachRelay(relaySocket, [sharedBridge, sharedServer] {
        sharedBridge->stop();
        sharedServer->stop();
    });
    return {};
}

} // namespace zarvo
