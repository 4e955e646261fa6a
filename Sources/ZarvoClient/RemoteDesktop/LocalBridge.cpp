#include "ZarvoClient/RemoteDesktop/LocalBridge.h"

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

bool writeAll(int descriptor, const char* data, ssize_t size)
{
    while (size > 0) {
        const ssize_t written = ::send(descriptor, data, size_t(size), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

std::unexpected<RemoteDesktopError> bridgeFailed(const char* step)
{
    return std::unexpected(RemoteDesktopError { RemoteDesktopError::Code::bridgeFailed,
        QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromLocal8Bit(strerror(errno))) });
}

// The bridge's own relay descriptor and the pipe that wakes its thread.
bool relayAndWake(int relaySocket, int& relay, int wake[2])
{
    relay = ::fcntl(relaySocket, F_DUPFD_CLOEXEC, 0);
    if (relay >= 0 && ::pipe2(wake, O_CLOEXEC) == 0)
        return true;
    if (relay >= 0)
        ::close(relay);
    return false;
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
    int relay = -1;
    int wake[2];
    if (!relayAndWake(relaySocket, relay, wake)) {
        ::close(listener);
        return bridgeFailed("relay");
    }
    return std::unique_ptr<LocalBridge>(new LocalBridge(listener, -1, relay, wake, ntohs(address.sin_port)));
}

std::expected<std::unique_ptr<LocalBridge>, RemoteDesktopError> LocalBridge::join(int relaySocket, int linkSocket)
{
    int relay = -1;
    int wake[2];
    if (!relayAndWake(relaySocket, relay, wake)) {
        ::close(linkSocket);
        return bridgeFailed("relay");
    }
    return std::unique_ptr<LocalBridge>(new LocalBridge(-1, linkSocket, relay, wake, 0));
}

LocalBridge::LocalBridge(int listener, int accepted, int relay, int wake[2], quint16 port)
    : m_listenerSocket(listener)
    , m_relaySocket(relay)
    , m_acceptedSocket(accepted)
    , m_port(port)
    , m_wake { wake[0], wake[1] }
{
    m_thread = std::thread([this] { run(); });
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
        const char byte = 0;
        [[maybe_unused]] const ssize_t woken = ::write(m_wake[1], &byte, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard guard(m_lock);
    shutdownAndClose(m_listenerSocket);
    shutdownAndClose(m_acceptedSocket);
    shutdownAndClose(m_relaySocket);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    m_wake[0] = m_wake[1] = -1;
}

void LocalBridge::run()
{
    bool linked = false;
    {
        std::lock_guard guard(m_lock);
        linked = m_acceptedSocket >= 0;
    }
    if (linked || accept())
        relay();
}

bool LocalBridge::accept()
{
    int listener = -1;
    {
        std::lock_guard guard(m_lock);
        listener = m_listenerSocket;
    }
    std::array<pollfd, 2> watched { { { listener, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } } };
    while (true) {
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (watched[1].revents)
            return false;
        const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted < 0)
            continue;
        // One link only: nobody else may reach the relay through the port.
        std::lock_guard guard(m_lock);
        m_acceptedSocket = accepted;
        shutdownAndClose(m_listenerSocket);
        return true;
    }
}

void LocalBridge::relay()
{
    int accepted = -1;
    int relay = -1;
    {
        std::lock_guard guard(m_lock);
        accepted = m_acceptedSocket;
        relay = m_relaySocket;
    }
    std::array<pollfd, 3> watched { { { accepted, POLLIN, 0 }, { relay, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } } };
    std::array<char, 64 * 1024> buffer;
    while (true) {
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (watched[2].revents)
            return;
        for (int side = 0; side < 2; ++side) {
            if (!watched[side].revents)
                continue;
            const ssize_t read = ::recv(watched[side].fd, buffer.data(), buffer.size(), 0);
            if (read < 0 && errno == EINTR)
                continue;
            if (read <= 0 || !writeAll(watched[1 - side].fd, buffer.data(), read)) {
                // One side ended: the other learns it at once.
                ::shutdown(accepted, SHUT_RDWR);
                ::shutdown(relay, SHUT_RDWR);
                return;
            }
        }
    }
}

} // namespace zarvo
