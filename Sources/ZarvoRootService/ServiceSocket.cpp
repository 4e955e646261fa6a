#include "ZarvoRootService/ServiceSocket.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zarvo {

namespace {

constexpr int firstPassedDescriptor = 3;

ServiceSocketError systemError(ServiceSocketError::Code code)
{
    return { code, QString::fromLocal8Bit(std::strerror(errno)) };
}

} // namespace

QString ServiceSocketError::description() const
{
    const auto system = [this](const char* what) { return QLatin1String(what) + QStringLiteral(": ") + detail; };
    switch (code) {
    case Code::passedSocketUnusable:
        return system("passed socket");
    case Code::noUsablePath:
        return QStringLiteral("no usable socket path");
    case Code::socketFailed:
        return system("socket");
    case Code::listenFailed:
        return system("listen");
    }
    return {};
}

bool isSocketActivated()
{
    return qEnvironmentVariableIntValue("LISTEN_PID") == getpid() && qEnvironmentVariableIntValue("LISTEN_FDS") >= 1;
}

std::expected<int, ServiceSocketError> openServiceSocket(const QString& socketPath)
{
    if (isSocketActivated()) {
        const int flags = ::fcntl(firstPassedDescriptor, F_GETFL);
        if (flags < 0 || ::fcntl(firstPassedDescriptor, F_SETFL, flags | O_NONBLOCK) < 0
            || ::fcntl(firstPassedDescriptor, F_SETFD, FD_CLOEXEC) < 0)
            return std::unexpected(systemError(ServiceSocketError::Code::passedSocketUnusable));
        return firstPassedDescriptor;
    }
    // Bound under a name of its own and moved to the path once it listens: a client that finds the socket there
    // can connect, where one coming between the bind and the listen would be refused.
    const QByteArray path = QFile::encodeName(socketPath);
    const QByteArray staging = path + ".new";
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || static_cast<std::size_t>(staging.size()) >= sizeof(address.sun_path))
        return std::unexpected(ServiceSocketError { ServiceSocketError::Code::noUsablePath, {} });
    std::memcpy(address.sun_path, staging.constData(), static_cast<std::size_t>(staging.size()));
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return std::unexpected(systemError(ServiceSocketError::Code::socketFailed));
    ::unlink(staging.constData());
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) < 0
        || ::chmod(staging.constData(), 0666) < 0 || ::listen(descriptor, SOMAXCONN) < 0
        || ::rename(staging.constData(), path.constData()) < 0) {
        const ServiceSocketError error = systemError(ServiceSocketError::Code::listenFailed);
        ::close(descriptor);
        ::unlink(staging.constData());
        return std::unexpected(error);
    }
    return descriptor;
}

} // namespace zarvo
