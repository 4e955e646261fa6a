#pragma once

#include "ZarvoRootService/FileDigestCache.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace zarvo {

// A small state file read again only when it may have changed: its identity (device, inode, size, change
// times) differs from the one last read, or it was written too recently for a second write in the same clock
// tick to be told apart. A missing or unreadable file reads as empty. Not locked: the owner serialises calls.
class ChangeCheckedFile final
{
public:
    // `now`: the wall clock in nanoseconds, file times' clock (tests move it).
    ChangeCheckedFile(QString path, qint64 maxBytes, FileDigestCache::Clock now = {});

    // True on the first call and whenever the content differs from what the previous call held; content() is
    // then the new one.
    bool refresh();
    const QByteArray& content() const { return m_content; }

private:
    const QString m_path;
    const QByteArray m_nativePath;
    const qint64 m_maxBytes;
    const FileDigestCache::Clock m_now;
    bool m_read = false;
    bool m_settled = false;
    std::optional<FileIdentity> m_identity;
    QByteArray m_content;
};

} // namespace zarvo
