#include "ZarvoClient/RemoteDesktop/RelayConnection.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zarvo {

namespace {

std::unexpected<RemoteDesktopError> relayFailed(const QString& detail)
{
    return std::unexpected(RemoteDesktopError { RemoteDesktopError::Code::relayFailed, detail });
}

std::unexpected<RemoteDesktopError> notShared(const QString& detail)
{
    return std::unexpected(RemoteDesktopError { RemoteDesktopError::Code::notShared, detail });
}

// One address, within what is left of the limit; -1 with errno set when it does not answer.
int connectTo(const addrinfo& address, std::chrono::steady_clock::time_point deadline)
{
    const int descriptor = ::socket(address.ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0)
        return -1;
    int error = 0;
    if (::connect(descriptor, address.ai_addr, address.ai_addrlen) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ready { descriptor, POLLOUT, 0 };
            socklen_t length = sizeof error;
            error = ETIMEDOUT;
            if (left.count() > 0 && ::poll(&ready, 1, int(left.count())) == 1)
                ::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length);
        }
    }
    if (error != 0) {
        ::close(descriptor);
        errno = error;
        return -1;
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    return descriptor;
}

constexpr std::pair<SharedScreen, const char*> sharedScreenLines[] = {
    { SharedScreen::rdp, "zarvo-share rdp" },
    { SharedScreen::frames, "zarvo-share frames" },
    { SharedScreen::framesViewingOnly, "zarvo-share frames viewing-only" },
};

} // namespace

std::expected<void, RemoteDesktopError> announceSharedScreen(int relay, SharedScreen screen)
{
    QByteArray line;
    for (const auto& [kind, text] : sharedScreenLines) {
        if (kind == screen)
            line = QByteArray(text) + '\n';
    }
    if (::send(relay, line.constData(), size_t(line.size()), MSG_NOSIGNAL) != line.size())
        return relayFailed(QStringLiteral("the relay did not take the first line"));
    return {};
}

std::expected<SharedScreen, RemoteDesktopError> awaitSharedScreen(int relay, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    QByteArray line;
    // Byte by byte: what follows the line belongs to whoever carries the screen.
    while (line.size() < 64) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready { relay, POLLIN, 0 };
        const int polled = left.count() > 0 ? ::poll(&ready, 1, int(left.count())) : 0;
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return notShared(QStringLiteral("Nobody chose a screen to share there in time; ask again when the other "
                                            "person is ready."));
        char byte = 0;
        const ssize_t received = ::recv(relay, &byte, 1, 0);
        if (received < 0 && errno == EINTR)
            continue;
        if (received <= 0)
            return notShared(QStringLiteral("Its side of the session ended first."));
        if (byte == '\n') {
            for (const auto& [kind, text] : sharedScreenLines) {
                if (line == text)
                    return kind;
            }
            break;
        }
        line.append(byte);
    }
    return notShared(QStringLiteral("It shares screens in a way this version does not know; update Zarvo Client."));
}

std::expected<int, RemoteDesktopError> connectRelay(
    const QString& host, quint16 port, const QString& token, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    if (const int failed
        = ::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &addresses);
        failed != 0)
        return relayFailed(QString::fromLocal8Bit(gai_strerror(failed)));
    int relay = -1;
    for (const addrinfo* address = addresses; address && relay < 0; address = address->ai_next)
        relay = connectTo(*address, deadline);
    const QString reason = QString::fromLocal8Bit(std::strerror(errno));
    ::freeaddrinfo(addresses);
    if (relay < 0)
        return relayFailed(reason);
    const QByteArray line = token.toUtf8() + '\n';
    if (::send(relay, line.constData(), size_t(line.size()), MSG_NOSIGNAL) != line.size()) {
        ::close(relay);
        return relayFailed(QStringLiteral("the token was not taken"));
    }
    return relay;
}

} // namespace zarvo
