#include "TestSupport.h"

#include "GuiThreadReads.h"

#include <atomic>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstring>

#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zarvo::test {

namespace {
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
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

FilesCannotGrow::FilesCannotGrow(rlim_t limit)
{
    std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &m_saved);
    rlimit none = m_saved;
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
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty())
        return std::unexpected(path + QStringLiteral(" does not exist"));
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
    const bool bound = ::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(descriptor);
    return bound;
}

int threadsNamed(const QString& name)
{
    int count = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (QString::fromUtf8(fileContents(QStringLiteral("/proc/self/task/%1/comm").arg(task))).trimmed() == name)
            ++count;
    }
    return count;
}

QList<TcpSocket> tcpSockets(const QString& pid)
{
    QSet<QString> inodes;
    const QString descriptors = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(descriptors).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(descriptors + u'/' + fd);
        if (target.contains(QLatin1String("socket:[")))
            inodes << target.section(u'[', 1).section(u']', 0, 0);
    }
    QList<TcpSocket> sockets;
    for (const char* table : { "/proc/net/tcp", "/proc/net/tcp6" }) {
        for (const QByteArray& row : fileContents(QString::fromLatin1(table)).split('\n')) {
            const QList<QByteArray> fields = row.simplified().split(' ');
            if (fields.size() > 9 && inodes.contains(QString::fromLatin1(fields[9])))
                sockets.append(
                    { QString::fromLatin1(fields[1]), QString::fromLatin1(fields[2]), QString::fromLatin1(fields[3]) });
        }
    }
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
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

QString toolOutput(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString binDirectory()
{
    return QCoreApplication::applicationDirPath();
}

} // namespace zarvo::test
