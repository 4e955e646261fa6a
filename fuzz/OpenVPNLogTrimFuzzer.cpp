/*
 * Builds a log in an anonymous memory file, has `trim` cut it through a second, write-only
 * descriptor, and checks the result against the full text kept in memory. An unchanged outcome
 * must mean the log was within both the byte and piece limits. Otherwise what remains must be a
 * tail of the log that starts at a line, stays the same under a second trim and can be written on.
 */
#include "FuzzSupport.h"
#include "ZarvoHelper/Core/OpenVPNLogTrim.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace zarvo::OpenVPNLogTrim;
using zarvo::fuzz::require;

QByteArray contentOf(int descriptor)
{
    struct stat status
    {
    };
    require(::fstat(descriptor, &status) == 0, "the log can be looked at");
    QByteArray content(qsizetype(status.st_size), '\0');
    // Reading at an explicit position leaves the descriptor's offset where it was. The descriptor
    // must be readable, so callers pass the memory file, not the write-only one.
    require(::pread(descriptor, content.data(), size_t(content.size()), 0) == content.size(), "the log can be read");
    return content;
}

} // namespace

// A user's openvpn log as the helper trims it as root. The first byte chooses: bit 0 an appending descriptor,
// bit 1 the text after more than the trim reads (a line of filler), bit 2 the filler ending in a line feed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    QByteArray log;
    if (data[0] & 2)
        log = QByteArray(maxReadBytes + 10, 'x') + (data[0] & 4 ? "\n" : "");
    log += zarvo::fuzz::bytes(data + 1, size - 1);

    const int file = ::memfd_create("openvpn.log", MFD_CLOEXEC);
    require(file >= 0 && ::write(file, log.constData(), size_t(log.size())) == log.size(), "a log is made");
    // Opening through /proc gives a separate offset, starting at 0, and separate flags on the same
    // file; a duplicated descriptor would share both.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(file);
    const int descriptor = ::open(self.constData(), (data[0] & 1 ? O_WRONLY | O_APPEND : O_WRONLY) | O_CLOEXEC);
    require(descriptor >= 0, "the log is opened for writing");
    struct stat before
    {
    };
    ::fstat(descriptor, &before);

    const Outcome outcome = trim(descriptor);
    const QByteArray after = contentOf(file);
    struct stat trimmed
    {
    };
    ::fstat(descriptor, &trimmed);
    require(trimmed.st_ino == before.st_ino, "the log keeps its identity");
    require(outcome != Outcome::failed, "a regular log is trimmed or left alone");
    const QList<QByteArray> pieces = log.split('\n');
    if (outcome == Outcome::unchanged) {
        require(after == log && log.size() <= maxReadBytes && pieces.size() <= keptPieces,
            "only a short log is left as it was");
    } else {
        require(log.endsWith(after) && after.size() <= maxReadBytes, "a trimmed log is the end of the log");
        // For "a\nb\n" cut to "b\n", the byte at 4 - 2 - 1 = 1 is the line feed before the kept
        // text. An uncut log would give index -1, hence the size test first.
        require(after.isEmpty() || after.size() == log.size() || log.at(log.size() - after.size() - 1) == '\n',
            "a trimmed log starts at a line");
        require(after.count('\n') < keptPieces, "a trimmed log keeps at most its pieces");
        // Splitting yields one piece more than there are line feeds.
        if (log.size() <= maxReadBytes)
            require(after.count('\n') == keptPieces - 1, "a short log keeps all of its last pieces");
        require(trim(descriptor) == Outcome::unchanged && contentOf(file) == after, "a trimmed log stays as it is");
        // The next line openvpn writes follows what was kept.
        require(::write(descriptor, "z", 1) == 1, "the log is written on");
        // Without O_APPEND the byte lands at the descriptor's own offset, so this also checks that
        // the trim left it at the new end.
        const QByteArray next = contentOf(file);
        require(next == after + "z", "the next line follows what was kept");
    }
    ::close(descriptor);
    ::close(file);
    return 0;
}
