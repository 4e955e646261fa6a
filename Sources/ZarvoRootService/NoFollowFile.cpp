/*
 * Opens, creates and reads files by paths in which no symbolic link is followed, and reports
 * failures as OpenError codes. The public functions open through openWithoutLinks, which asks
 * openat2 first and falls back to a walk over the folders. Where an owner matters, checkOwned then
 * judges the opened descriptor, not the path, so swapping the name in between changes nothing.
 * errno carries the reason from the walk to the switch that translates it, and a Descriptor closes
 * its file on every early return.
 */
#include "ZarvoRootService/NoFollowFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zarvo::NoFollowFile {

namespace {

// The walk openat2 makes, one component at a time from the root or the working folder, each opened with
// O_NOFOLLOW from the one before: for kernels without openat2 and seccomp filters that refuse it. A link
// anywhere in the path fails with ELOOP, as there.
long openComponentWise(const QByteArray& path, int flags, mode_t mode)
{
    // "/a//b/" splits into "", "a", "", "b", "": last steps back to "b", and the loop skips the
    // empty parts before it.
    const QList<QByteArray> parts = path.split('/');
    int folder = ::open(path.startsWith('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    qsizetype last = parts.size() - 1;
    while (last > 0 && parts[last].isEmpty())
        --last;
    for (qsizetype index = 0; folder >= 0 && index < last; ++index) {
        if (parts[index].isEmpty())
            continue;
        const int next = ::openat(folder, parts[index].constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // With O_DIRECTORY and O_NOFOLLOW a link gives ENOTDIR, just as a plain file does, so the
        // entry itself is looked at to tell the two apart.
        if (next < 0 && errno == ENOTDIR) {
            struct stat status
            {
            };
            if (::fstatat(folder, parts[index].constData(), &status, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISLNK(status.st_mode))
                errno = ELOOP;
        }
        // close may overwrite errno, which must still tell why this step failed once the loop
        // ends. The old folder is closed whether or not the next one opened.
        const int saved = errno;
        ::close(folder);
        errno = saved;
        folder = next;
    }
    if (folder < 0)
        return -1;
    // For "/" no name is left, so "." opens the root itself. O_NOFOLLOW here covers the last
    // component, which the loop did not visit.
    const long descriptor = ::openat(folder, parts[last].isEmpty() ? "." : parts[last].constData(),
        flags | O_CLOEXEC | O_NOFOLLOW, (flags & O_CREAT) ? mode : 0);
    const int saved = errno;
    ::close(folder);
    errno = saved;
    return descriptor;
}

std::expected<Descriptor, OpenError> openWithoutLinks(const QString& path, int flags, mode_t mode)
{
    open_how how {};
    how.flags = static_cast<quint64>(flags | O_CLOEXEC | O_NOFOLLOW);
    // openat2 rejects a nonzero mode without O_CREAT, where open would ignore it.
    how.mode = (flags & O_CREAT) ? mode : 0;
    // O_NOFOLLOW concerns the last component alone; these flags refuse links in the folders before
    // it too.
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const QByteArray encoded = QFile::encodeName(path);
    long descriptor = ::syscall(SYS_openat2, AT_FDCWD, encoded.constData(), &how, sizeof how);
    if (descriptor < 0 && (errno == ENOSYS || errno == EPERM))
        descriptor = openComponentWise(encoded, flags, mode);
    // errno here belongs to whichever attempt came last, openat2 or the walk.
    if (descriptor >= 0)
        return Descriptor(static_cast<int>(descriptor));
    switch (errno) {
    case ENOENT:
        return std::unexpected(OpenError { OpenError::Code::notFound });
    case ELOOP:
        return std::unexpected(OpenError { OpenError::Code::linkInPath });
    case EEXIST:
        return std::unexpected(OpenError { OpenError::Code::alreadyExists });
    default:
        return std::unexpected(OpenError { OpenError::Code::failed });
    }
}

std::expected<void, OpenError> checkOwned(const Descriptor& file, uid_t owner)
{
    struct stat status
    {
    };
    if (::fstat(file.get(), &status) != 0)
        return std::unexpected(OpenError { OpenError::Code::failed });
    // A second hard link would mean that the same file is also reachable under another name, so a
    // link count of 2 is refused, as is 0, a file already deleted.
    if (!S_ISREG(status.st_mode) || status.st_nlink != 1)
        return std::unexpected(OpenError { OpenError::Code::notARegularFile });
    if (status.st_uid != owner)
        return std::unexpected(OpenError { OpenError::Code::wrongOwner });
    return {};
}

} // namespace

QString OpenError::description() const
{
    switch (code) {
    case Code::notFound:
        return QStringLiteral("the file does not exist");
    case Code::linkInPath:
        return QStringLiteral("the path goes through a symbolic link");
    case Code::notARegularFile:
        return QStringLiteral("the path is not a plain file");
    case Code::wrongOwner:
        return QStringLiteral("the file belongs to another user");
    case Code::failed:
        return QStringLiteral("the file could not be opened");
    case Code::tooLarge:
        return QStringLiteral("the file is too large");
    case Code::alreadyExists:
        return QStringLiteral("the file already exists");
    }
    return {};
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept
{
    // Assigning a descriptor to itself would otherwise close the very file it goes on holding. The
    // exchange leaves -1 behind, so the source's destructor closes nothing.
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

Descriptor::~Descriptor()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

std::expected<Descriptor, OpenError> openOwnedFile(const QString& path, uid_t owner)
{
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO; checkOwned then
    // refuses it.
    auto file = openWithoutLinks(path, O_RDONLY | O_NONBLOCK, 0);
    if (!file)
        return std::unexpected(file.error());
    if (auto owned = checkOwned(*file, owner); !owned)
        return std::unexpected(owned.error());
    return file;
}

std::expected<QByteArray, OpenError> readOwnedFile(const QString& path, uid_t owner, qsizetype limit)
{
    auto file = openOwnedFile(path, owner);
    if (!file)
        return std::unexpected(file.error());
    QByteArray content;
    char buffer[65536];
    while (true) {
        const ssize_t count = ::read(file->get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::unexpected(OpenError { OpenError::Code::failed });
        if (count == 0)
            return content;
        // The bytes are counted as they arrive, so a file that grows during the read is caught as
        // well. With a limit of 100, 100 bytes pass and 101 fail.
        if (content.size() + count > limit)
            return std::unexpected(OpenError { OpenError::Code::tooLarge });
        content.append(buffer, count);
    }
}

std::expected<QByteArray, OpenError> readFileTail(const QString& path, std::optional<uid_t> owner, qsizetype maxBytes)
{
    auto file = openWithoutLinks(path, O_RDONLY | O_NONBLOCK, 0);
    if (!file)
        return std::unexpected(file.error());
    struct stat status
    {
    };
    if (::fstat(file->get(), &status) != 0)
        return std::unexpected(OpenError { OpenError::Code::failed });
    if (!S_ISREG(status.st_mode))
        return std::unexpected(OpenError { OpenError::Code::notARegularFile });
    // Without an owner, a file of any user and with several hard links is accepted, as long as it
    // is regular.
    if (owner) {
        if (auto owned = checkOwned(*file, *owner); !owned)
            return std::unexpected(owned.error());
    }
    // With maxBytes 300, a file of 1000 bytes is read from 700 and one of 200 from 0.
    const off_t start = std::max<off_t>(0, status.st_size - static_cast<off_t>(maxBytes));
    QByteArray content;
    // Read in one piece of memory: a tail near the limit is never held twice while it grows.
    content.reserve(static_cast<qsizetype>(status.st_size - start));
    char buffer[65536];
    off_t offset = start;
    // The bound holds even if the file grows meanwhile; if it shrinks, the read meets its end
    // early and returns what it got.
    while (content.size() < maxBytes) {
        const ssize_t count = ::pread(file->get(), buffer,
            std::min<size_t>(sizeof buffer, static_cast<size_t>(maxBytes - content.size())), offset);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::unexpected(OpenError { OpenError::Code::failed });
        if (count == 0)
            break;
        content.append(buffer, count);
        offset += count;
    }
    return content;
}

std::expected<Descriptor, OpenError> createExclusive(const QString& path)
{
    // O_EXCL refuses a name already taken, so a success means this call made the file.
    return openWithoutLinks(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
}

std::expected<Descriptor, OpenError> openOwnedFileForAppend(const QString& path, uid_t owner, gid_t group)
{
    // Exclusive creation comes first because it tells a new file from an old one: a new file is
    // given its owner, while an old one must already have it.
    auto created = openWithoutLinks(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, 0600);
    if (created) {
        if (::fchown(created->get(), owner, group) != 0)
            return std::unexpected(OpenError { OpenError::Code::failed });
        return created;
    }
    if (created.error().code != OpenError::Code::alreadyExists)
        return std::unexpected(created.error());
    // There is no O_CREAT here, so a file removed since the first attempt gives notFound.
    // O_NONBLOCK makes a FIFO without a reader fail at once instead of waiting.
    auto existing = openWithoutLinks(path, O_WRONLY | O_APPEND | O_NONBLOCK, 0);
    if (!existing)
        return std::unexpected(existing.error());
    if (auto owned = checkOwned(*existing, owner); !owned)
        return std::unexpected(owned.error());
    return existing;
}

} // namespace zarvo::NoFollowFile
