#pragma once

#include <QByteArray>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

#include <sys/stat.h>

namespace zarvo {

// What identifies one content of a file without reading it: a write changes the change time, a replacement
// the inode.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    static FileIdentity of(const struct stat& status);
    // The identity of the file at the path (of the link itself unless `followLinks`), as the kernel already
    // knows it: a network or FUSE file system is not asked, so this never waits on one.
    static std::optional<FileIdentity> known(const QByteArray& path, bool followLinks);
    friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// Digests of files already read, so a root service does not hash the same program on every connection.
// Safe on any thread.
class FileDigestCache final
{
public:
    // Wall-clock nanoseconds, the clock file times are taken from.
    using Clock = std::function<qint64()>;

    static constexpr qint64 settleNs = 2'000'000'000;
    static constexpr std::size_t capacity = 64;

    explicit FileDigestCache(Clock now = {});

    // The clock a cache without one of its own reads.
    static qint64 wallClockNs();
    // Whether the file has not changed for `settleNs` by `nowNs`: file times come from a coarse clock, so a
    // write in the same tick as the one remembered could leave every time as it was.
    static bool isSettled(const FileIdentity& file, qint64 nowNs);

    // Whether a digest of the open file may be kept: only when no user can change its bytes while its
    // identity stays the same. It is owned by root and writable by nobody else, so are the folders on its
    // path (the same file seen from this process's own mounts), and its file system is one no user can
    // mount, unmount or write to underneath: no loop or removable device, no FUSE or network file system,
    // nothing mounted nosuid (as the desktop mounts users' media).
    static bool isUnforgeable(int descriptor, const struct stat& status);

    std::optional<QByteArray> find(const FileIdentity& file) const;
    // Keeps only a settled file.
    void remember(const FileIdentity& file, QByteArray digest);

private:
    Clock m_now;
    mutable std::mutex m_mutex;
    std::map<FileIdentity, QByteArray> m_digests;
};

} // namespace zarvo
