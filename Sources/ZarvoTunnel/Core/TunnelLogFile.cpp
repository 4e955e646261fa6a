#include "ZarvoTunnel/Core/TunnelLogFile.h"

#include "ZarvoTunnelKit/TunnelEventLog.h"

#include <unistd.h>

namespace zarvo {

std::expected<TunnelLogFile, NoFollowFile::OpenError> TunnelLogFile::open(
    const QString& confinedPath, uid_t owner, gid_t group)
{
    auto descriptor = NoFollowFile::openOwnedFileForAppend(confinedPath, owner, group);
    if (!descriptor)
        return std::unexpected(descriptor.error());
    return TunnelLogFile(std::move(*descriptor));
}

void TunnelLogFile::write(const QString& line) const
{
    const QByteArray bytes = (TunnelEventLog::format(line, QDateTime::currentDateTime()) + QLatin1Char('\n')).toUtf8();
    // O_APPEND: one write per line keeps lines whole for the reader tailing the file. A line the disk refuses
    // is lost; the tunnel goes on.
    [[maybe_unused]] const ssize_t written
        = ::write(m_descriptor.get(), bytes.constData(), static_cast<size_t>(bytes.size()));
}

} // namespace zarvo
