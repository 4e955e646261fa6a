#include "ZarvoRootService/PeerCredentials.h"

#include "ZarvoFoundation/ProcessStat.h"

#include <QFile>

#include <climits>
#include <sys/socket.h>
#include <unistd.h>

namespace zarvo {

QString description(PeerError error)
{
    switch (error) {
    case PeerError::noCredentials:
        return QStringLiteral("the socket has no peer credentials");
    case PeerError::noProcess:
        return QStringLiteral("the peer has no process id");
    case PeerError::noExecutable:
        return QStringLiteral("the peer's executable cannot be found");
    }
    return {};
}

std::expected<PeerIdentity, PeerError> peerIdentity(int socketDescriptor)
{
    ucred credentials {};
    socklen_t length = sizeof credentials;
    if (getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || length != sizeof credentials)
        return std::unexpected(PeerError::noCredentials);
    if (credentials.pid <= 0)
        return std::unexpected(PeerError::noProcess);
    const auto startTime = processStartTime(credentials.pid);
    if (!startTime)
        return std::unexpected(PeerError::noProcess);
    return PeerIdentity { credentials.uid, credentials.gid, credentials.pid, *startTime };
}

std::optional<quint64> processStartTime(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<ProcessStat> stat = parseProcessStat(file.readAll());
    return stat ? std::optional(stat->startTime) : std::nullopt;
}

QString runningExecutableHandle(pid_t pid)
{
    return QStringLiteral("/proc/%1/exe").arg(pid);
}

std::expected<QString, PeerError> executablePath(pid_t pid)
{
    char buffer[PATH_MAX];
    const QByteArray link = QFile::encodeName(runningExecutableHandle(pid));
    const ssize_t length = readlink(link.constData(), buffer, sizeof buffer);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof buffer))
        return std::unexpected(PeerError::noExecutable);
    return QFile::decodeName(QByteArray(buffer, static_cast<qsizetype>(length)));
}

} // namespace zarvo
