#include "ZarvoTunnel/Core/TunnelLogFile.h"

#include "ZarvoRootService/LogLine.h"
#include "ZarvoRootService/StateFolderLog.h"
#include "ZarvoTunnelKit/TunnelEventLog.h"

#include <unistd.h>

namespace zarvo {

namespace {

QString tunnelLogName()
{
    return QStringLiteral("tunnel.log");
}

} // namespace

std::expected<TunnelLogFile, NoFollowFile::OpenError> TunnelLogFile::open(const QString& stateDirectory, uid_t owner)
{
    auto descriptor = StateFolderLog::openForAppend(stateDirectory, owner, tunnelLogName());
    if (!descriptor)
        return std::unexpected(descriptor.error());
    return TunnelLogFile(std::move(*descriptor));
}

std::expected<QByteArray, NoFollowFile::OpenError> TunnelLogFile::newest(const QString& stateDirectory, uid_t owner)
{
    // One byte more tells whether the first line read is whole; a line cut there is left out.
    auto read = StateFolderLog::newest(stateDirectory, owner, tunnelLogName(), maxServedBytes + 1);
    if (read && read->size() > maxServedBytes)
        return wholeLinesOfTail(*read, maxServedBytes).toByteArray();
    return read;
}

QString TunnelLogFile::write(const QString& line) const
{
    const QString stamped = TunnelEventLog::format(line, QDateTime::currentDateTime());
    const QByteArray bytes = (stamped + QLatin1Char('\n')).toUtf8();
    // O_APPEND: one write per line keeps lines whole for the reader tailing the file. A line the disk refuses
    // is lost; the tunnel goes on.
    [[maybe_unused]] const ssize_t written
        = ::write(m_descriptor.get(), bytes.constData(), static_cast<size_t>(bytes.size()));
    return stamped;
}

} // namespace zarvo
