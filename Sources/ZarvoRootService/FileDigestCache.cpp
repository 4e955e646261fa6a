/*
 * Decides whether a file's metadata may stand for its contents, and keeps digests under that
 * metadata. FileIdentity, built from stat or statx, is the map key; isUnforgeable judges an open
 * descriptor by its owner, its file system and the folders above it. remember turns away a file
 * that isSettled rejects, but neither it nor find asks isUnforgeable, so that check belongs to
 * whoever calls them. The mutex guards the map, and the clock is read before it is taken.
 */
#include "ZarvoRootService/FileDigestCache.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace zarvo {

namespace {

qint64 nanoseconds(const struct timespec& time)
{
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// An owner other than root counts whatever the mode says, since an owner can change the mode.
// Root's 0644 gives false, root's 0664 gives true.
bool writableByOthers(const struct stat& status)
{
    return status.st_uid != 0 || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// File systems whose bytes come from a user's process or another machine.
bool isForeignFileSystem(long type)
{
    constexpr long foreign[] = {
        0x65735546, // FUSE
        0x6969, // NFS
        0x517B, // SMB
        static_cast<long>(0xFF534D42), // CIFS
        static_cast<long>(0xFE534D42), // SMB2
        0x01021997, // 9P
        0x00C36400, // Ceph
        0x5346414F, // AFS
        0x73757245, // Coda
    };
    return std::find(std::begin(foreign), std::end(foreign), type) != std::end(foreign);
}

// A loop device (an image a user may have attached) or a removable one, or a partition of one.
bool isUserBlockDevice(dev_t device)
{
    constexpr unsigned int loopMajor = 7;
    if (major(device) == loopMajor)
        return true;
    const QString sysfs
        = QFileInfo(QStringLiteral("/sys/dev/block/%1:%2").arg(major(device)).arg(minor(device))).canonicalFilePath();
    if (sysfs.isEmpty())
        return false; // no block device: a virtual or memory file system
    // A partition of a loop device can have another major number, but its folder name, such as
    // loop0p1, still starts with loop.
    if (QFileInfo(sysfs).fileName().startsWith(QLatin1String("loop")))
        return true;
    // A partition has no removable file of its own; its disk's folder, the parent, has it.
    for (const QString& folder : { sysfs, QFileInfo(sysfs).path() }) {
        QFile removable(folder + QStringLiteral("/removable"));
        if (removable.open(QIODevice::ReadOnly) && removable.read(8).trimmed() == "1")
            return true;
    }
    return false;
}

} // namespace

bool FileDigestCache::isUnforgeable(int descriptor, const struct stat& status)
{
    if (!S_ISREG(status.st_mode) || writableByOthers(status))
        return false;
    struct statvfs volume
    {
    };
    struct statfs fileSystem
    {
    };
    if (::fstatvfs(descriptor, &volume) != 0 || (volume.f_flag & ST_NOSUID) != 0
        || ::fstatfs(descriptor, &fileSystem) != 0 || isForeignFileSystem(static_cast<long>(fileSystem.f_type))
        || isUserBlockDevice(status.st_dev))
        return false;
    // The path this process sees must lead to the same file, through folders only root may change.
    char target[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(descriptor);
    const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
    if (length <= 0 || target[0] != '/')
        return false;
    const QByteArray path(target, static_cast<qsizetype>(length));
    struct stat seen
    {
    };
    // The descriptor may come from another mount namespace, where the same path names another
    // file, so device and inode are compared.
    if (::stat(path.constData(), &seen) != 0 || seen.st_dev != status.st_dev || seen.st_ino != status.st_ino)
        return false;
    // For /usr/bin/x this checks /usr/bin, /usr and then /. The break at slash 0 is needed because
    // a search from -1 would start again at the end.
    for (qsizetype slash = path.lastIndexOf('/'); slash >= 0; slash = path.lastIndexOf('/', slash - 1)) {
        struct stat folder
        {
        };
        const QByteArray folderPath = slash == 0 ? QByteArray("/") : path.left(slash);
        if (::lstat(folderPath.constData(), &folder) != 0 || !S_ISDIR(folder.st_mode) || writableByOthers(folder))
            return false;
        if (slash == 0)
            break;
    }
    return true;
}

FileIdentity FileIdentity::of(const struct stat& status)
{
    return { status.st_dev, status.st_ino, status.st_size, nanoseconds(status.st_mtim), nanoseconds(status.st_ctim) };
}

std::optional<FileIdentity> FileIdentity::known(const QByteArray& path, bool followLinks)
{
    struct statx status
    {
    };
    const int flags = AT_STATX_DONT_SYNC | (followLinks ? 0 : AT_SYMLINK_NOFOLLOW);
    if (::statx(AT_FDCWD, path.constData(), flags, STATX_BASIC_STATS, &status) != 0)
        return std::nullopt;
    const auto time
        = [](const struct statx_timestamp& stamp) { return qint64(stamp.tv_sec) * 1'000'000'000 + stamp.tv_nsec; };
    // makedev gives the device the form st_dev has, so this equals what FileIdentity::of yields
    // for the same file.
    return FileIdentity { makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino,
        static_cast<off_t>(status.stx_size), time(status.stx_mtime), time(status.stx_ctime) };
}

qint64 FileDigestCache::wallClockNs()
{
    struct timespec now
    {
    };
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

bool FileDigestCache::isSettled(const FileIdentity& file, qint64 nowNs)
{
    // At 10 s a file last changed at 8 s is settled and one changed a nanosecond later is not; nor
    // is one whose time lies in the future.
    const qint64 settledBefore = nowNs - settleNs;
    return file.modifiedNs <= settledBefore && file.changedNs <= settledBefore;
}

FileDigestCache::FileDigestCache(Clock now)
    : m_now(now ? std::move(now) : Clock(wallClockNs))
{
}

std::optional<QByteArray> FileDigestCache::find(const FileIdentity& file) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_digests.find(file);
    if (found == m_digests.end())
        return std::nullopt;
    return found->second;
}

void FileDigestCache::remember(const FileIdentity& file, QByteArray digest)
{
    if (!isSettled(file, m_now()))
        return;
    // A full map is emptied whole: with 64 digests held, the next call leaves just its own.
    const std::lock_guard lock(m_mutex);
    // Programs of a few users; anything beyond that is a churn not worth keeping.
    if (m_digests.size() >= capacity)
        m_digests.clear();
    m_digests.insert_or_assign(file, std::move(digest));
}

} // namespace zarvo
