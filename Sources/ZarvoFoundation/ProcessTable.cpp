#include "ZarvoFoundation/ProcessTable.h"

#include "ZarvoFoundation/Files.h"
#include "ZarvoFoundation/PollLoop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <memory>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zarvo {

QString ProcessTableError::description() const
{
    switch (code) {
    case Code::gone:
        return QStringLiteral("The process has ended: ") + path;
    case Code::unreadable:
        return QStringLiteral("The process's details could not be read: ") + path;
    case Code::tooLarge:
        return QStringLiteral("The process's details are larger than expected, so none were used: ") + path;
    case Code::malformed:
        return QStringLiteral("The process's details are not in the expected form: ") + path;
    }
    return {};
}

namespace ProcessTable {

namespace {

ProcessTableError readError(const QString& path, Files::ReadError::Code code)
{
    switch (code) {
    case Files::ReadError::Code::missing:
        return { ProcessTableError::Code::gone, path };
    case Files::ReadError::Code::tooLarge:
        return { ProcessTableError::Code::tooLarge, path };
    case Files::ReadError::Code::unreadable:
        break;
    }
    // A process that ends while its files are read leaves them unreadable rather than missing.
    const bool gone = !QFileInfo::exists(QFileInfo(path).absolutePath());
    return { gone ? ProcessTableError::Code::gone : ProcessTableError::Code::unreadable, path };
}

std::expected<QByteArray, ProcessTableError> readProcFile(const QString& path, qint64 maxBytes)
{
    const auto bytes = Files::readBytes(path, maxBytes);
    if (!bytes)
        return std::unexpected(readError(path, bytes.error().code));
    return *bytes;
}

QString processFolder(pid_t pid)
{
    return QStringLiteral("/proc/") + QString::number(pid);
}

QString executableOf(pid_t pid)
{
    return ProcessTable::executablePath(pid).value_or(QString());
}

QList<pid_t> pids()
{
    QList<pid_t> found;
    for (const QString& name :
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort)) {
        bool isPid = false;
        const int pid = name.toInt(&isPid);
        if (isPid && pid > 0)
            found.append(pid);
    }
    // In pid order, as ps lists them; names would sort "10000" before "9999".
    std::ranges::sort(found);
    return found;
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
    const qsizetype nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    // The fields after the name start at the third (the state); read where they lie, without splitting.
    constexpr int parentField = 4;
    constexpr int startTimeField = 22;
    QByteArrayView parent;
    QByteArrayView startTime;
    const QByteArrayView rest = QByteArrayView(stat).sliced(nameEnd + 1);
    int field = 2;
    for (qsizetype index = 0; index < rest.size() && startTime.isEmpty();) {
        while (index < rest.size() && std::isspace(static_cast<unsigned char>(rest[index])))
            ++index;
        const qsizetype start = index;
        while (index < rest.size() && !std::isspace(static_cast<unsigned char>(rest[index])))
            ++index;
        if (index == start)
            break;
        ++field;
        if (field == parentField)
            parent = rest.sliced(start, index - start);
        else if (field == startTimeField)
            startTime = rest.sliced(start, index - start);
    }
    bool parentValid = false;
    bool startValid = false;
    const Entry parsed { pid, parent.toInt(&parentValid), startTime.toULongLong(&startValid) };
    if (!parentValid || !startValid)
        return std::nullopt;
    return parsed;
}

std::expected<Entry, ProcessTableError> entry(pid_t pid)
{
    const QString path = processFolder(pid) + QStringLiteral("/stat");
    if (pid <= 0)
        return std::unexpected(ProcessTableError { ProcessTableError::Code::gone, path });
    const auto stat = readProcFile(path, maxStatBytes);
    if (!stat)
        return std::unexpected(stat.error());
    const std::optional<Entry> parsed = parseStat(pid, *stat);
    if (!parsed)
        return std::unexpected(ProcessTableError { ProcessTableError::Code::malformed, path });
    return *parsed;
}

QList<Entry> snapshot()
{
    QList<Entry> entries;
    for (const pid_t pid : pids()) {
        if (const auto found = entry(pid))
            entries.append(*found);
    }
    return entries;
}

QList<ProcessFact> facts()
{
    QList<ProcessFact> facts;
    for (const pid_t pid : pids()) {
        const auto found = entry(pid);
        if (!found)
            continue;
        // Read whatever its length: a process must not hide behind long arguments.
        auto cmdline = Files::readHead(processFolder(pid) + QStringLiteral("/cmdline"), maxCommandLineBytes);
        if (!cmdline)
            continue;
        ProcessFact fact;
        fact.pid = pid;
        fact.parentPID = found->parent;
        fact.executable = executableOf(pid);
        fact.arguments = parseCommandLine(std::move(cmdline->bytes));
        fact.chosenName = fact.arguments.value(0);
        fact.startTime = static_cast<qint64>(found->startTime);
        fact.program = Files::node(executableHandle(pid));
        fact.argumentsCut = cmdline->cut;
        // Kernel threads have neither a program nor arguments.
        if (fact.executable.isEmpty() && fact.chosenName.isEmpty())
            continue;
        facts.append(fact);
    }
    return facts;
}

std::expected<uid_t, ProcessTableError> realUid(pid_t pid)
{
    const QString path = processFolder(pid) + QStringLiteral("/status");
    const auto status = readProcFile(path, maxStatusBytes);
    if (!status)
        return std::unexpected(status.error());
    if (const std::optional<uid_t> uid = parseRealUid(*status))
        return *uid;
    return std::unexpected(ProcessTableError { ProcessTableError::Code::malformed, path });
}

std::optional<uid_t> parseRealUid(const QByteArray& status)
{
    for (const QByteArray& line : status.split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        bool valid = false;
        const uint uid = line.mid(4).simplified().split(' ').constFirst().toUInt(&valid);
        if (valid)
            return uid;
        break;
    }
    return std::nullopt;
}

std::expected<QStringList, ProcessTableError> commandLine(pid_t pid, qint64 maxBytes)
{
    auto bytes = readProcFile(processFolder(pid) + QStringLiteral("/cmdline"), maxBytes);
    if (!bytes)
        return std::unexpected(bytes.error());
    return parseCommandLine(std::move(*bytes));
}

QStringList parseCommandLine(QByteArray cmdline)
{
    if (cmdline.endsWith('\0'))
        cmdline.chop(1);
    if (cmdline.isEmpty())
        return {};
    QStringList arguments;
    for (const QByteArray& argument : cmdline.split('\0'))
        arguments.append(QString::fromUtf8(argument));
    return arguments;
}

QStringList tunDevices(pid_t pid)
{
    QStringList devices;
    const QString folder = processFolder(pid) + QStringLiteral("/fdinfo");
    for (const QString& descriptor : QDir(folder).entryList(QDir::Files)) {
        // A descriptor whose info is past the limit (an inotify one with many watches) is no tun device.
        const auto info = readProcFile(folder + QLatin1Char('/') + descriptor, maxDescriptorInfoBytes);
        for (const QByteArray& line : info.value_or(QByteArray()).split('\n')) {
            if (!line.startsWith("iff:"))
                continue;
            const QString device = QString::fromLatin1(line.mid(4).trimmed());
            if (!device.isEmpty() && !devices.contains(device))
                devices.append(device);
        }
    }
    return devices;
}

QString executableHandle(pid_t pid)
{
    return processFolder(pid) + QStringLiteral("/exe");
}

std::expected<QString, ProcessTableError> executablePath(pid_t pid)
{
    return programLinkTarget(executableHandle(pid));
}

std::expected<QString, ProcessTableError> programLinkTarget(const QString& link)
{
    std::array<char, PATH_MAX> buffer {};
    const ssize_t length = ::readlink(QFile::encodeName(link).constData(), buffer.data(), buffer.size());
    if (length <= 0 || length >= static_cast<ssize_t>(buffer.size())) {
        const bool gone = length < 0 && errno == ENOENT;
        return std::unexpected(
            ProcessTableError { gone ? ProcessTableError::Code::gone : ProcessTableError::Code::unreadable, link });
    }
    return QFile::decodeName(QByteArray(buffer.data(), length));
}

std::optional<QString> replacedProgram(const QString& executable)
{
    static const QLatin1String deleted(" (deleted)");
    if (!executable.endsWith(deleted))
        return std::nullopt;
    return executable.chopped(deleted.size());
}

bool sharesNamespaces(pid_t pid, std::initializer_list<const char*> kinds)
{
    for (const char* kind : kinds) {
        struct stat own
        {
        };
        struct stat other
        {
        };
        const QByteArray ownPath = QByteArray("/proc/self/ns/") + kind;
        const QByteArray otherPath = QFile::encodeName(processFolder(pid)) + "/ns/" + kind;
        if (::stat(ownPath.constData(), &own) != 0 || ::stat(otherPath.constData(), &other) != 0)
            return false;
        if (own.st_dev != other.st_dev || own.st_ino != other.st_ino)
            return false;
    }
    return true;
}

QString programName(const QString& executable)
{
    QString path = executable;
    if (path.endsWith(u'/'))
        path.chop(1);
    return path.section(u'/', -1);
}

QString programName(const ProcessFact& fact)
{
    return programName(fact.executable.isEmpty() ? fact.chosenName : fact.executable);
}

SignalResult signalIfSame(pid_t pid, quint64 startTime, int signal, const std::function<bool()>& mayTouch)
{
    // The pidfd pins the process: once its start time matches, the signal cannot reach a successor, and
    // whatever was read of the pid since the pidfd was opened was read of this process.
    const PidFd process(pid);
    if (process.get() < 0)
        return errno == ESRCH ? SignalResult::gone : SignalResult::failed;
    const bool allowed = !mayTouch || mayTouch();
    const auto current = entry(pid);
    if (!current || current->startTime != startTime)
        return SignalResult::gone;
    if (!allowed)
        return SignalResult::refused;
    if (::syscall(SYS_pidfd_send_signal, process.get(), signal, nullptr, 0) == 0)
        return SignalResult::signalled;
    return errno == ESRCH ? SignalResult::gone : SignalResult::failed;
}

bool waitForEnd(const QList<Entry>& processes, std::chrono::milliseconds limit)
{
    std::vector<std::unique_ptr<PidFd>> running;
    for (const Entry& process : processes) {
        auto pinned = std::make_unique<PidFd>(process.pid);
        const auto current = entry(process.pid);
        if (pinned->get() >= 0 && current && current->startTime == process.startTime)
            running.push_back(std::move(pinned));
    }
    std::size_t left = running.size();
    if (left == 0)
        return true;
    PollLoop loop;
    for (const auto& process : running) {
        loop.watch(process->get(), POLLIN, [&loop, &left](short) {
            if (--left == 0)
                loop.quit();
            return false;
        });
    }
    loop.setTimer(PollLoop::Clock::now() + limit, [&loop] { loop.quit(); });
    if (!loop.start(QStringLiteral("process-end")))
        return false;
    loop.wait();
    return left == 0;
}

} // namespace ProcessTable
} // namespace zarvo
