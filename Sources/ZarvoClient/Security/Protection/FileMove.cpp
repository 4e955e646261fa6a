/*
 * Moves a file with one rename that the kernel refuses if the destination exists, and turns to
 * copying only when that rename reports different file systems. The copy is finished, synced and
 * closed before the source is unlinked. System errors come back as a coarse code together with the
 * errno behind it, so errno has to be read before another call can change it.
 */
#include "ZarvoClient/Security/Protection/FileMove.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvo {

QString FileMoveError::description() const
{
    return QString::fromLocal8Bit(std::strerror(systemError));
}

namespace FileMove {

namespace {

FileMoveError errorFrom(int systemError)
{
    switch (systemError) {
    case EEXIST:
        return { FileMoveError::Code::exists, systemError };
    case ENOENT:
        return { FileMoveError::Code::missing, systemError };
    default:
        return { FileMoveError::Code::failed, systemError };
    }
}

// Sole owner of a descriptor. A negative one from a failed open may be held and is not closed by
// the destructor. Copying is barred because two owners would close the same number twice, perhaps
// after it had been reused.
class Descriptor final
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // The close result matters for written files: a delayed write error shows up here.
    int close()
    {
        const int result = ::close(m_fd);
        // Cleared even when closing fails, so the destructor does not close the number again.
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

// True only when the end of the source is reached. On false, errno still holds the error of the
// failed read or write, which the caller picks up at once.
bool copyAll(int from, int to)
{
    char buffer[1 << 16];
    for (;;) {
        const ssize_t read = ::read(from, buffer, sizeof buffer);
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            return read == 0;
        // A write may take less than asked: if 65536 bytes were read and 40000 written, the next
        // turn writes the remaining 25536 from offset 40000.
        for (ssize_t written = 0; written < read;) {
            const ssize_t step = ::write(to, buffer + written, static_cast<size_t>(read - written));
            if (step < 0 && errno == EINTR)
                continue;
            if (step < 0)
                return false;
            written += step;
        }
    }
}

std::expected<void, FileMoveError> copyThenUnlink(const QByteArray& from, const QByteArray& to)
{
    Descriptor source(::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status
    {
    };
    if (source.get() < 0)
        return std::unexpected(errorFrom(errno));
    // Checks the opened file rather than its path, so the answer concerns the very file that will
    // be read. Anything but a regular file is reported as failed, with EXDEV.
    if (::fstat(source.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::unexpected(errorFrom(EXDEV));
    // Creation fails with EEXIST if the name was taken meanwhile, and returning here leaves that
    // other file alone.
    Descriptor destination(::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (destination.get() < 0)
        return std::unexpected(errorFrom(errno));
    const bool copied = copyAll(source.get(), destination.get());
    int failure = copied ? 0 : errno;
    if (copied && ::fsync(destination.get()) != 0)
        failure = errno;
    // Closing is always tried, but the first failure is the one reported.
    if (destination.close() != 0 && failure == 0)
        failure = errno;
    // If the source cannot be removed, the copy is removed below, so the file does not end up in
    // both places.
    if (failure == 0 && ::unlink(from.constData()) != 0)
        failure = errno;
    if (failure != 0) {
        ::unlink(to.constData());
        return std::unexpected(errorFrom(failure));
    }
    return {};
}

} // namespace

std::expected<void, FileMoveError> withoutReplacing(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray destination = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, destination.constData(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EXDEV)
        return std::unexpected(errorFrom(errno));
    return copyThenUnlink(source, destination);
}

} // namespace FileMove
} // namespace zarvo
