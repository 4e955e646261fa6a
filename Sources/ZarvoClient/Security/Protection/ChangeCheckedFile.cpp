#include "ZarvoClient/Security/Protection/ChangeCheckedFile.h"

#include "ZarvoFoundation/Files.h"

#include <QFile>

namespace zarvo {

ChangeCheckedFile::ChangeCheckedFile(QString path, qint64 maxBytes, FileDigestCache::Clock now)
    : m_path(std::move(path))
    , m_nativePath(QFile::encodeName(m_path))
    , m_maxBytes(maxBytes)
    , m_now(now ? std::move(now) : FileDigestCache::Clock(FileDigestCache::wallClockNs))
{
}

bool ChangeCheckedFile::refresh()
{
    std::optional<FileIdentity> identity = FileIdentity::known(m_nativePath, true);
    if (m_read && m_settled && identity == m_identity)
        return false;
    // The identity is taken before the read: a write in between leaves a newer one, read on the next call.
    auto bytes = Files::readBytes(m_path, m_maxBytes);
    QByteArray content = bytes ? std::move(*bytes) : QByteArray();
    const bool first = !m_read;
    m_read = true;
    m_settled = !identity || FileDigestCache::isSettled(*identity, m_now());
    m_identity = identity;
    if (!first && content == m_content)
        return false;
    m_content = std::move(content);
    return true;
}

} // namespace zarvo
