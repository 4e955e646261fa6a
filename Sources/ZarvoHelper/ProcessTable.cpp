#include "ZarvoHelper/ProcessTable.h"

#include "ZarvoFoundation/ProcessStat.h"
#include "ZarvoRootService/PeerCredentials.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/syscall.h>
#include <unistd.h>

namespace zarvo::ProcessTable {

namespace {

constexpr qint64 maxProcFileBytes = 64 * 1024;

QByteArray readProcFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return file.read(maxProcFileBytes);
}

class PidFd final
{
public:
    explicit PidFd(pid_t pid)
        : m_descriptor(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)))
    {
    }
    ~PidFd()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    PidFd(const PidFd&) = delete;
    PidFd& operator=(const PidFd&) = delete;

    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

} // namespace

std::optional<Entry> parseStat(pid_t pid, const QByteArray& stat)
{
    const std::optional<ProcessStat> parsed = parseProcessStat(stat);
    if (!parsed)
        return std::nullopt;
    return Entry { pid, parsed->parent, parsed->startTime };
}

std::optional<Entry> entry(pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    return parseStat(pid, readProcFile(QStringLiteral("/proc/%1/stat").arg(pid)));
}

QList<Entry> snapshot()
{
    QList<Entry> entries;
    QList<pid_t> pids;
    for (const QString& name :
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort)) {
        bool isPid = false;
        const int pid = name.toInt(&isPid);
        if (isPid)
            pids.append(pid);
    }
    // In pid order, as ps lists them; names would sort "10000" before "9999".
    std::sort(pids.begin(), pids.end());
    for (const pid_t pid : pids) {
        if (const auto found = entry(pid))
            entries.append(*found);
    }
    return entries;
}

QStringList commandLine(pid_t pid)
{
    QByteArray bytes = readProcFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (bytes.endsWith('\0'))
        bytes.chop(1);
    if (bytes.isEmpty())
        return {};
    QStringList arguments;
    for (const QByteArray& argument : bytes.split('\0'))
        arguments.append(QString::fromLocal8Bit(argument));
    return arguments;
}

QStringList tunDevices(pid_t pid)
{
    QStringList devices;
    const QString folder = QStringLiteral("/proc/%1/fdinfo").arg(pid);
    for (const QString& descriptor : QDir(folder).entryList(QDir::Files)) {
        for (const QByteArray& line : readProcFile(folder + QLatin1Char('/') + descriptor).split('\n')) {
            if (!line.startsWith("iff:"))
                continue;
            const QString device = QString::fromLatin1(line.mid(4).trimmed());
            if (!device.isEmpty() && !devices.contains(device))
                devices.append(device);
        }
    }
    return devices;
}

SignalResult signalIfSame(pid_t pid, quint64 startTime, int signal)
{
    // The pidfd pins the process: once its start time matches, the signal cannot reach a successor.
    const PidFd process(pid);
    if (process.get() < 0)
        return errno == ESRCH ? SignalResult::gone : SignalResult::failed;
    const std::optional<quint64> current = processStartTime(pid);
    if (!current || *current != startTime)
        return SignalResult::gone;
    if (::syscall(SYS_pidfd_send_signal, process.get(), signal, nullptr, 0) == 0)
        return SignalResult::signalled;
    return errno == ESRCH ? SignalResult::gone : SignalResult::failed;
}

} // namespace zarvo::ProcessTable
