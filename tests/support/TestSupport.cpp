/*
 * Gives the tests their shared helpers: waiting on the event loop, simulating a full disk or a
 * missing library, and looking at sockets, threads, files and tools from outside the code under
 * test. The file helpers hold a TestsOwnReads while they work, so tests may call them on the GUI
 * thread. The disk limit is undone by its guard's destructor, while a replaced file stays replaced
 * for the rest of the process. Failures mostly come back as an empty or false value, so the
 * calling test has to assert on the result.
 */
#include "TestSupport.h"

#include "GuiThreadReads.h"

#include <atomic>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

namespace zarvo::test {

namespace {
// A count and not a flag, because guards nest: fileContents() called while a test holds its own
// guard goes from 1 to 2 and back to 1, and the test's guard still counts. It is shared by all
// threads, hence atomic.
std::atomic<int> testsOwnReads = 0;
} // namespace

TestsOwnReads::TestsOwnReads()
{
    ++testsOwnReads;
}

TestsOwnReads::~TestsOwnReads()
{
    --testsOwnReads;
}

bool TestsOwnReads::active()
{
    return testsOwnReads > 0;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!condition()) {
        // The condition is asked once more after the time is up, since it may have come true after
        // the last check. It therefore runs at least once, even with a timeout of zero.
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents() returns at once when nothing is pending, so without this pause the loop
        // would keep a core busy and slow the work it waits for.
        QThread::msleep(1);
    }
    return true;
}

FilesCannotGrow::FilesCannotGrow(rlim_t limit)
{
    // Writing past the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with an error the code under test can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &m_saved);
    rlimit none = m_saved;
    // Only the soft limit is lowered. The hard limit keeps its saved value, so the destructor can
    // raise the soft one again without root.
    none.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &none);
}

FilesCannotGrow::~FilesCannotGrow()
{
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
}

std::expected<void, QString> hideFileFromThisProcess(const QString& path)
{
    return replaceFileInThisProcess(path, QStringLiteral("/dev/null"));
}

std::expected<void, QString> replaceFileInThisProcess(const QString& path, const QString& replacement)
{
    // Libraries are often reached through symbolic links, so the mount goes over the real file and
    // every link to it sees the replacement. The result is empty when the path or a link's target
    // does not exist.
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty())
        return std::unexpected(path + QStringLiteral(" does not exist"));
    // The kernel moves the calling thread, and threads it starts later inherit the new namespace.
    // Threads already running stay in the old one, so call this before starting any that should
    // see the change.
    if (::unshare(CLONE_NEWNS) != 0)
        return std::unexpected(QStringLiteral("unshare: ") + QString::fromLocal8Bit(std::strerror(errno)));
    // Mounts made here must not reach the namespace this process came from.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount(QFile::encodeName(replacement).constData(), QFile::encodeName(target).constData(), nullptr, MS_BIND,
               nullptr)
            != 0)
        return std::unexpected(QStringLiteral("mount: ") + QString::fromLocal8Bit(std::strerror(errno)));
    return {};
}

bool makeStaleSocket(const QString& path)
{
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (descriptor < 0)
        return false;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", QFile::encodeName(path).constData());
    // bind() creates the socket file and close() does not remove it. As listen() is never called,
    // a client that connects is refused. Binding fails when something already exists at the path.
    const bool bound = ::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(descriptor);
    return bound;
}

int threadsNamed(const QString& name)
{
    int count = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // The kernel ends comm with a newline, hence the trimming. A thread that exits between the
        // listing and this read gives empty contents and is not counted.
        if (QString::fromUtf8(fileContents(QStringLiteral("/proc/self/task/%1/comm").arg(task))).trimmed() == name)
            ++count;
    }
    return count;
}

namespace {

// An address as the kernel's /proc/net/tcp tables write it: each 32-bit word as the number it is in memory.
QString kernelHexAddress(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        return QStringLiteral("%1:%2")
            .arg(uint(v4.sin_addr.s_addr), 8, 16, QLatin1Char('0'))
            .arg(uint(ntohs(v4.sin_port)), 4, 16, QLatin1Char('0'))
            .toUpper();
    }
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    QString words;
    for (int word = 0; word < 4; ++word) {
        quint32 value = 0;
        // Copied word by word in memory order, as for IPv4: on a little-endian machine ::1 gives
        // three words of zeros and then 01000000.
        std::memcpy(&value, v6.sin6_addr.s6_addr + 4 * word, sizeof value);
        words += QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0'));
    }
    return (words + QStringLiteral(":%1").arg(uint(ntohs(v6.sin6_port)), 4, 16, QLatin1Char('0'))).toUpper();
}

std::optional<TcpSocket> tcpSocketOf(int descriptor)
{
    int protocol = 0;
    socklen_t length = sizeof protocol;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) != 0 || protocol != IPPROTO_TCP)
        return std::nullopt;
    sockaddr_storage local {};
    // Zero-filled because a socket without a peer is still written out: with only the family set
    // below, an IPv4 one reads 00000000:0000.
    sockaddr_storage remote {};
    socklen_t localLength = sizeof local;
    socklen_t remoteLength = sizeof remote;
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &localLength) != 0)
        return std::nullopt;
    // Not connected (listening, or closed by the peer and not yet by us): no peer, as the tables write it.
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&remote), &remoteLength) != 0)
        remote.ss_family = local.ss_family;
    tcp_info info {};
    length = sizeof info;
    if (::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return std::nullopt;
    return TcpSocket { kernelHexAddress(local), kernelHexAddress(remote),
        QStringLiteral("%1").arg(uint(info.tcpi_state), 2, 16, QLatin1Char('0')).toUpper() };
}

} // namespace

// Each socket is asked itself: /proc/net/tcp is read in pieces while other sockets come and go, and then lists a
// socket twice or not at all. Another process's descriptors are borrowed through a pidfd.
QList<TcpSocket> tcpSockets(const QString& pid)
{
    // This process's descriptors are used directly and must stay open. Those of another process
    // are duplicated into this one and closed after use.
    const bool own = pid == QLatin1String("self") || pid.toInt() == ::getpid();
    // Through syscall(): Debian 12's <sys/pidfd.h> declares its functions without C linkage.
    const int process = own ? -1 : int(::syscall(SYS_pidfd_open, pid.toInt(), 0));
    if (!own && process < 0)
        return {};
    QList<TcpSocket> sockets;
    const QString descriptors = QStringLiteral("/proc/%1/fd").arg(pid);
    // A link to a socket counts as neither a file nor a folder, so System is the filter that lists
    // it.
    for (const QString& fd : QDir(descriptors).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        if (!QFile::symLinkTarget(descriptors + u'/' + fd).contains(QLatin1String("socket:[")))
            continue;
        // The duplicate refers to the same socket, so its options and state are those of the other
        // process's. A descriptor closed since the listing, or one the kernel will not hand over,
        // is skipped.
        const int descriptor = own ? fd.toInt() : int(::syscall(SYS_pidfd_getfd, process, fd.toInt(), 0));
        if (descriptor < 0)
            continue;
        if (const std::optional<TcpSocket> socket = tcpSocketOf(descriptor))
            sockets.append(*socket);
        if (!own)
            ::close(descriptor);
    }
    if (!own)
        ::close(process);
    return sockets;
}

QByteArray fileContents(const QString& path, const QByteArray& whenUnreadable)
{
    const TestsOwnReads own;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : whenUnreadable;
}

unsigned fileMode(const QString& path)
{
    const TestsOwnReads own;
    struct stat status
    {
    };
    // The mask drops the file type: a regular file's 0100644 becomes 0644.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

QString toolOutput(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // The outcome is not reported: a tool that cannot start gives an empty string, and one still
    // running after the wait gives what it printed so far and is killed when the QProcess goes out
    // of scope.
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString binDirectory()
{
    return QCoreApplication::applicationDirPath();
}

} // namespace zarvo::test
