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

QString TunnelLogFile::write(const QString& line) const
{
    const QString stamped = TunnelEventLog::format(line, QDateTime::currentDateTime());
    const QByteArray bytes = (stamped + QLatin1Char('\n')).toUtf8();
    // O_APPEND: one write per line keeps lines whole for the reader tailing the file.
    (void)::write(m_descriptor.get(), bytes.constData(), static_cast<size_t>(bytes.size()));
    return stamped;
}

} // namespace zarvo
