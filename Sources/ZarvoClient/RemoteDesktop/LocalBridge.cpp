#include "ZarvoClient/RemoteDesktop/LocalBridge.h"

#include "ZarvoClient/RemoteDesktop/SocketSend.h"
#include "ZarvoFoundation/SocketShutdown.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

namespace zarvo {

namespace {

std::unexpected<RemoteDesktopError> bridgeFailed(const char* step)
{
    return std::unexpected(RemoteDesktopError { RemoteDesktopError::Code::bridgeFailed,
        QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromLocal8Bit(strerror(errno))) });
}

// The bridge's own relay descriptor.
int ownRelay(int relaySocket)
{
    return ::fcntl(relaySocket, F_DUPFD_CLOEXEC, 0);
}

} // namespace

std::expected<std::unique_ptr<LocalBridge>, RemoteDesktopError> LocalBridge::open(int relaySocket)
{
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return bridgeFailed("socket");
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        return bridgeFailed("listen");
    }
    const int relay = ownRelay(relaySocket);
    if (relay < 0) {
        ::close(listener);
        return bridgeFailed("relay");
    }
    auto bridge = std::unique_ptr<LocalBridge>(new LocalBridge(listener, -1, relay, ntohs(address.sin_port)));
    if (bridge->isClosed())
        return bridgeFailed("thread");
    return bridge;
}

std::expected<std::unique_ptr<LocalBridge>, RemoteDesktopError> LocalBridge::join(
    int relaySocket, int linkSocket, std::function<void()> ended)
{
    const int relay = ownRelay(relaySocket);
    if (relay < 0) {
        ::close(linkSocket);
        return bridgeFailed("relay");
    }
    auto bridge = std::unique_ptr<LocalBridge>(new LocalBridge(-1, linkSocket, relay, 0, std::move(ended)));
    if (bridge->isClosed())
        return bridgeFailed("thread");
    return bridge;
}

LocalBridge::LocalBridge(int listener, int accepted, int relay, quint16 port, std::function<void()> ended)
    : m_listenerSocket(listener)
    , m_relaySocket(relay)
    , m_acceptedSocket(accepted)
    , m_port(port)
    , m_ended(std::move(ended))
{
    if (accepted >= 0)
        this->relay(accepted, relay);
    else
        m_loop.watch(listener, POLLIN, [this](short) { return accept(); });
    if (!m_loop.start(QStringLiteral("rdp bridge")))
        stop();
}

LocalBridge::~LocalBridge()
{
    stop();
}

quint16 LocalBridge::port() const
{
    std::lock_guard guard(m_lock);
    return m_port;
}

bool LocalBridge::isClosed() const
{
    std::lock_guard guard(m_lock);
    return m_closed;
}

void LocalBridge::stop()
{
    {
        std::lock_guard guard(m_lock);
        if (m_closed)
            return;
        m_closed = true;
    }
    m_loop.stop();
    std::lock_guard guard(m_lock);
    shutdownAndClose(m_listenerSocket);
    shutdownAndClose(m_acceptedSocket);
    shutdownAndClose(m_relaySocket);
}

// On the loop: one link only, so nobody else may reach the relay through the port.
bool LocalBridge::accept()
{
    int listener = -1;
    {
        std::lock_guard guard(m_lock);
        listener = m_listenerSocket;
    }
    const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0)
        return true;
    int relay = -1;
    {
        std::lock_guard guard(m_lock);
        m_acceptedSocket = accepted;
        relay = m_relaySocket;
    }
    m_loop.unwatch(listener);
    {
        std::lock_guard guard(m_lock);
        shutdownAndClose(m_listenerSocket);
    }
    this->relay(accepted, relay);
    return true;
}

// Copies what either side sends to the other; once one side ends, the other learns it at once.
void LocalBridge::relay(int accepted, int relay)
{
    const auto copy = [this, accepted, relay](int from, int to) {
        return [this, accepted, relay, from, to](short) {
            std::array<char, 64 * 1024> buffer;
            const ssize_t read = ::recv(from, buffer.data(), buffer.size(), 0);
            if (read < 0 && errno == EINTR)
                return true;
            if (read <= 0 || !sendAll(to, QByteArrayView(buffer.data(), read))) {
                ::shutdown(accepted, SHUT_RDWR);
                ::shutdown(relay, SHUT_RDWR);
                if (const std::function<void()> ended = std::exchange(m_ended, {}))
                    ended();
                m_loop.quit();
            }
            return true;
        };
    };
    m_loop.watch(accepted, POLLIN, copy(accepted, relay));
    m_loop.watch(relay, POLLIN, copy(relay, accepted));
}

} // namespace zarvo
