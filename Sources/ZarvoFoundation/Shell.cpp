#include "ZarvoFoundation/Shell.h"

#include "ZarvoFoundation/PollLoop.h"
#include "ZarvoFoundation/Spawn.h"

#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

extern char** environ;

namespace zarvo {

QString ShellError::description() const
{
    QString text;
    switch (code) {
    case Code::notExecutable:
        text = QStringLiteral("The tool is missing or cannot be run");
        break;
    case Code::launchFailed:
        text = QStringLiteral("The tool could not be started");
        break;
    case Code::timedOut:
        text = QStringLiteral("The tool did not finish in time");
        break;
    case Code::tooMuchOutput:
        text = QStringLiteral("The tool wrote more than can be read");
        break;
    }
    return detail ? text + QStringLiteral(": ") + *detail : text;
}

namespace Shell {

namespace {

using Clock = std::chrono::steady_clock;

// Waits longer than this are taken in pieces, so the wait fits poll's int.
constexpr std::chrono::milliseconds longestWait = std::chrono::hours(1);

void closeDescriptor(int descriptor)
{
    if (descriptor >= 0)
        ::close(descriptor);
}

// Reads what is there, keeping at most `cap` bytes; false once the writer side is closed (or the read fails).
bool drain(int fd, QByteArray& into, qsizetype cap, bool& overflowed)
{
    std::array<char, 16384> buffer {};
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count > 0) {
        const qsizetype kept = std::min<qsizetype>(count, std::max<qsizetype>(0, cap - into.size()));
        into.append(buffer.data(), kept);
        overflowed = overflowed || kept < count;
        return true;
    }
    return count < 0 && (errno == EINTR || errno == EAGAIN);
}

QMap<QByteArray, QByteArray> callerEnvironment()
{
    QMap<QByteArray, QByteArray> entries;
    for (char** entry = environ; *entry; ++entry) {
        const QByteArray text(*entry);
        const qsizetype equals = text.indexOf('=');
        if (equals > 0)
            entries.insert(text.left(equals), text.mid(equals + 1));
    }
    return entries;
}

QList<QByteArray> environmentWords(const QMap<QByteArray, QByteArray>& entries)
{
    QList<QByteArray> words;
    for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry)
        words.append(entry.key() + '=' + entry.value());
    return words;
}

// The caller's environment with the locale fixed (tools are read by machine, so numbers and messages must
// come in one form whatever the user's language) and the options' entries on top.
QList<QByteArray> toolEnvironment(const QMap<QString, QString>& added)
{
    QMap<QByteArray, QByteArray> entries = callerEnvironment();
    entries.insert("LC_ALL", "C.UTF-8");
    for (auto entry = added.cbegin(); entry != added.cend(); ++entry)
        entries.insert(entry.key().toLocal8Bit(), entry.value().toLocal8Bit());
    return environmentWords(entries);
}

// True once the tool has ended and been reaped; its status goes into `status`.
bool reaped(pid_t pid, bool block, int& status)
{
    int raw = 0;
    pid_t result;
    do {
        result = ::waitpid(pid, &raw, block ? 0 : WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == pid)
        status = WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : WEXITSTATUS(raw);
    return result == pid || (result < 0 && errno == ECHILD);
}

// Reaps the launched programs as they end, so none stays a zombie while this process runs on. Its loop runs only
// while one of them lives; at exit it stops, and those still running go on as the init system's children.
class LaunchReaper final
{
public:
    static LaunchReaper& shared()
    {
        static LaunchReaper reaper;
        return reaper;
    }

    ~LaunchReaper()
    {
        std::unique_ptr<PollLoop> loop;
        {
            std::lock_guard lock(m_mutex);
            loop = std::move(m_loop);
        }
        // Outside the lock, which a reaping callback may be waiting for.
        loop.reset();
        std::lock_guard lock(m_mutex);
        for (const Spawn::Started& program : m_arrived)
            ::close(program.pidDescriptor);
        for (const int descriptor : m_watched)
            ::close(descriptor);
        if (m_arrival >= 0)
            ::close(m_arrival);
    }

    void adopt(const Spawn::Started& program)
    {
        std::lock_guard lock(m_mutex);
        m_arrived.push_back(program);
        if (m_running) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(m_arrival, &one, sizeof one);
            return;
        }
        // The loop of the last round has left its callbacks (or never ran); a new one takes the programs.
        m_loop = std::make_unique<PollLoop>();
        PollLoop* loop = m_loop.get();
        loop->watch(m_arrival, POLLIN, [this, loop](short) { return takeArrivals(*loop); });
        takeArrivalsLocked(*loop);
        m_running = m_loop->start(QStringLiteral("LaunchReaper"));
    }

private:
    LaunchReaper()
        : m_arrival(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    {
    }

    // On the loop's thread.
    bool takeArrivals(PollLoop& loop)
    {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read(m_arrival, &count, sizeof count);
        std::lock_guard lock(m_mutex);
        takeArrivalsLocked(loop);
        return true;
    }

    void takeArrivalsLocked(PollLoop& loop)
    {
        for (const Spawn::Started& program : m_arrived) {
            m_watched.push_back(program.pidDescriptor);
            loop.watch(program.pidDescriptor, POLLIN, [this, &loop, program](short) { return reap(loop, program); });
        }
        m_arrived.clear();
    }

    // On the loop's thread, once the program has ended: the pid is still ours until this wait.
    bool reap(PollLoop& loop, const Spawn::Started& program)
    {
        while (::waitpid(program.pid, nullptr, WNOHANG) < 0 && errno == EINTR) { }
        std::lock_guard lock(m_mutex);
        std::erase(m_watched, program.pidDescriptor);
        ::close(program.pidDescriptor);
        if (m_watched.empty() && m_arrived.empty()) {
            m_running = false;
            loop.quit();
        }
        return false;
    }

    std::mutex m_mutex;
    const int m_arrival;
    std::vector<Spawn::Started> m_arrived; // adopted, not yet watched by the loop
    std::vector<int> m_watched;
    bool m_running = false;
    std::unique_ptr<PollLoop> m_loop;
};

// The caller's descriptor when it has one open, else /dev/null.
int ownOrNull(int descriptor)
{
    return ::fcntl(descriptor, F_GETFD) >= 0 ? descriptor : -1;
}

bool isExecutableFile(const QByteArray& program)
{
    struct stat status
    {
    };
    return ::stat(program.constData(), &status) == 0 && S_ISREG(status.st_mode)
        && ::access(program.constData(), X_OK) == 0;
}

struct Executed
{
    Outcome outcome;
    std::optional<ShellError> error;
};

Executed execute(
    const QString& path, const QStringList& arguments, std::chrono::milliseconds timeout, const Options& options)
{
    const QByteArray program = QFile::encodeName(path);
    if (path.isEmpty() || !isExecutableFile(program))
        return { {}, ShellError { ShellError::Code::notExecutable, path } };

    Spawn::Pipe output;
    Spawn::Pipe errors;
    Spawn::Pipe input(true);
    if (!output.valid() || !errors.valid() || !input.valid())
        return { {}, ShellError { ShellError::Code::launchFailed, QStringLiteral("no pipe") } };

    Spawn::Request request;
    request.program = program;
    request.arguments = arguments;
    request.environment = toolEnvironment(options.environment);
    request.standardInput = options.input.isEmpty() ? -1 : input.readEnd();
    request.standardOutput = output.writeEnd();
    request.standardError = options.mergeErrors ? output.writeEnd() : errors.writeEnd();
    const auto spawned = Spawn::start(request);
    if (!spawned)
        return { {}, ShellError { ShellError::Code::launchFailed, QString::fromLocal8Bit(strerror(spawned.error())) } };
    const pid_t pid = spawned->pid;
    // The tool's end wakes the loop like its output does.
    const int pidDescriptor = spawned->pidDescriptor;
    output.closeWrite();
    errors.closeWrite();
    input.closeRead();
    if (options.input.isEmpty())
        input.closeWrite();
    else
        ::fcntl(input.writeEnd(), F_SETFL, O_NONBLOCK);

    Executed result;
    Outcome& outcome = result.outcome;
    const Clock::time_point deadline = Clock::now() + timeout;
    std::optional<Clock::time_point> killAt;
    bool timedOut = false;
    bool outputOpen = true;
    bool errorsOpen = true;
    bool exited = false;
    bool overflowed = false;
    bool errorsOverflowed = false;
    qsizetype written = 0;
    // Ends once the tool has exited and every writer (the tool's own children too) closed the pipes, or
    // once the tool has been killed.
    while (!(exited && !outputOpen && !errorsOpen)) {
        const Clock::time_point now = Clock::now();
        if (!timedOut && now >= deadline) {
            timedOut = true;
            if (!exited)
                ::kill(pid, SIGTERM);
            killAt = now + options.grace;
        }
        // A reaped tool's id may already belong to another process, so only a live one is signalled.
        if (killAt && now >= *killAt) {
            if (!exited) {
                ::kill(pid, SIGKILL);
                exited = reaped(pid, true, outcome.status);
            }
            break;
        }
        const auto untilNextStep = std::chrono::ceil<std::chrono::milliseconds>((killAt ? *killAt : deadline) - now);
        const int wait = int(std::clamp(untilNextStep, std::chrono::milliseconds(0), longestWait).count());
        std::array<pollfd, 4> fds { pollfd { outputOpen ? output.readEnd() : -1, POLLIN, 0 },
            pollfd { errorsOpen ? errors.readEnd() : -1, POLLIN, 0 }, pollfd { input.writeEnd(), POLLOUT, 0 },
            pollfd { exited ? -1 : pidDescriptor, POLLIN, 0 } };
        if (::poll(fds.data(), fds.size(), wait) > 0) {
            if (fds[0].revents)
                outputOpen = drain(output.readEnd(), outcome.output, options.outputCap, overflowed);
            if (overflowed && !options.cutAtCap) {
                if (!exited) {
                    ::kill(pid, SIGKILL);
                    reaped(pid, true, outcome.status);
                }
                closeDescriptor(pidDescriptor);
                result.error = ShellError { ShellError::Code::tooMuchOutput, path };
                return result;
            }
            if (fds[1].revents)
                errorsOpen = drain(errors.readEnd(), outcome.errors, options.outputCap, errorsOverflowed);
            if (fds[2].revents) {
                const ssize_t sent = ::send(input.writeEnd(), options.input.constData() + written,
                    size_t(options.input.size() - written), MSG_NOSIGNAL);
                if (sent > 0)
                    written += sent;
                // All given, or the tool stopped reading: it sees the end of its input.
                if (written == options.input.size() || (sent < 0 && errno != EINTR && errno != EAGAIN))
                    input.closeWrite();
            }
        }
        if (!exited)
            exited = reaped(pid, false, outcome.status);
    }
    if (!exited)
        reaped(pid, true, outcome.status);
    closeDescriptor(pidDescriptor);
    if (timedOut)
        result.error = ShellError { ShellError::Code::timedOut, path };
    return result;
}

} // namespace

std::expected<Outcome, ShellError> capture(
    const QString& path, const QStringList& arguments, std::chrono::milliseconds timeout, const Options& options)
{
    Executed executed = execute(path, arguments, timeout, options);
    if (executed.error)
        return std::unexpected(*executed.error);
    return std::move(executed.outcome);
}

std::expected<QString, ShellError> run(
    const QString& path, const QStringList& arguments, std::chrono::milliseconds timeout)
{
    const auto outcome = capture(path, arguments, timeout);
    if (!outcome)
        return std::unexpected(outcome.error());
    return QString::fromUtf8(outcome->output);
}

std::expected<void, ShellError> launch(const QString& path, const QStringList& arguments)
{
    const QByteArray program = QFile::encodeName(path);
    if (path.isEmpty() || !isExecutableFile(program))
        return std::unexpected(ShellError { ShellError::Code::notExecutable, path });
    Spawn::Request request;
    request.program = program;
    request.arguments = arguments;
    request.environment = environmentWords(callerEnvironment());
    request.standardOutput = ownOrNull(STDOUT_FILENO);
    request.standardError = ownOrNull(STDERR_FILENO);
    request.newSession = true;
    const auto started = Spawn::start(request);
    if (!started)
        return std::unexpected(
            ShellError { ShellError::Code::launchFailed, QString::fromLocal8Bit(strerror(started.error())) });
    LaunchReaper::shared().adopt(*started);
    return {};
}

ToolStatus runForStatus(const QString& path, const QStringList& arguments, std::chrono::milliseconds timeout,
    QByteArray input, QMap<QString, QString> environment)
{
    const Options options { std::move(input), std::move(environment), rootGrace, rootOutputCap, true, false };
    const Executed executed = execute(path, arguments, timeout, options);
    const Outcome& outcome = executed.outcome;
    if (!executed.error)
        return { outcome.status, QString::fromUtf8(outcome.output), QString::fromUtf8(outcome.errors) };
    switch (executed.error->code) {
    case ShellError::Code::notExecutable:
        return { 127, {}, QStringLiteral("missing_binary") };
    case ShellError::Code::timedOut:
        return { 124, QString::fromUtf8(outcome.output), QStringLiteral("timeout") };
    case ShellError::Code::launchFailed:
    case ShellError::Code::tooMuchOutput:
        break;
    }
    return { 127, {}, executed.error->detail.value_or(executed.error->description()) };
}

} // namespace Shell
} // namespace zarvo
