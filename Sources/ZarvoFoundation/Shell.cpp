#include "ZarvoFoundation/Shell.h"

#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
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

constexpr qsizetype maxOutputBytes = 16 * 1024 * 1024;

class Pipe final
{
public:
    Pipe() { m_valid = ::pipe2(m_ends.data(), O_CLOEXEC) == 0; }
    ~Pipe()
    {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    bool valid() const { return m_valid; }
    int readEnd() const { return m_ends[0]; }
    int writeEnd() const { return m_ends[1]; }
    void closeRead() { closeEnd(0); }
    void closeWrite() { closeEnd(1); }

private:
    void closeEnd(int index)
    {
        if (m_valid && m_ends[index] >= 0)
            ::close(m_ends[index]);
        m_ends[index] = -1;
    }

    std::array<int, 2> m_ends { -1, -1 };
    bool m_valid = false;
};

// Reads what is there; false once the writer side is closed (or the read fails).
bool drain(int fd, QByteArray* into)
{
    std::array<char, 16384> buffer {};
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count > 0) {
        if (into)
            into->append(buffer.data(), count);
        return true;
    }
    return count < 0 && (errno == EINTR || errno == EAGAIN);
}

// The caller's environment with the locale fixed: tools are read by machine, so numbers and messages must
// come in one form whatever the user's language.
std::vector<QByteArray> toolEnvironment()
{
    std::vector<QByteArray> entries;
    for (char** entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, "LC_ALL=", 7) != 0)
            entries.emplace_back(*entry);
    }
    entries.emplace_back("LC_ALL=C.UTF-8");
    return entries;
}

bool reaped(pid_t pid, bool block)
{
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(pid, &status, block ? 0 : WNOHANG);
    } while (result < 0 && errno == EINTR);
    return result == pid || (result < 0 && errno == ECHILD);
}

} // namespace

std::expected<QString, ShellError> run(
    const QString& path, const QStringList& arguments, std::chrono::milliseconds timeout)
{
    const QByteArray program = QFile::encodeName(path);
    if (path.isEmpty() || ::access(program.constData(), X_OK) != 0)
        return std::unexpected(ShellError { ShellError::Code::notExecutable, path });

    Pipe output;
    Pipe errors;
    if (!output.valid() || !errors.valid())
        return std::unexpected(ShellError { ShellError::Code::launchFailed, QStringLiteral("no pipe") });

    std::vector<QByteArray> words { program };
    for (const QString& argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> environment = toolEnvironment();
    std::vector<char*> envp;
    for (QByteArray& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output.writeEnd(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors.writeEnd(), STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return std::unexpected(
            ShellError { ShellError::Code::launchFailed, QString::fromLocal8Bit(strerror(spawned)) });
    output.closeWrite();
    errors.closeWrite();

    const Clock::time_point deadline = Clock::now() + timeout;
    std::optional<Clock::time_point> killAt;
    bool timedOut = false;
    bool outputOpen = true;
    bool errorsOpen = true;
    bool exited = false;
    QByteArray text;
    // Ends once the tool has exited and every writer (the tool's own children too) closed the pipes, or
    // once the tool has been killed.
    while (!(exited && !outputOpen && !errorsOpen)) {
        const Clock::time_point now = Clock::now();
        if (!timedOut && now >= deadline) {
            timedOut = true;
            if (!exited)
                ::kill(pid, SIGTERM);
            killAt = now + killGrace;
        }
        // A reaped tool's id may already belong to another process, so only a live one is signalled.
        if (killAt && now >= *killAt) {
            if (!exited) {
                ::kill(pid, SIGKILL);
                exited = reaped(pid, true);
            }
            break;
        }
        std::array<pollfd, 2> fds { pollfd { outputOpen ? output.readEnd() : -1, POLLIN, 0 },
            pollfd { errorsOpen ? errors.readEnd() : -1, POLLIN, 0 } };
        if (outputOpen || errorsOpen) {
            if (::poll(fds.data(), fds.size(), 50) > 0) {
                if (fds[0].revents)
                    outputOpen = drain(output.readEnd(), &text);
                if (text.size() > maxOutputBytes) {
                    if (!exited) {
                        ::kill(pid, SIGKILL);
                        reaped(pid, true);
                    }
                    return std::unexpected(ShellError { ShellError::Code::tooMuchOutput, path });
                }
                if (fds[1].revents)
                    errorsOpen = drain(errors.readEnd(), nullptr);
            }
        } else {
            ::usleep(20000);
        }
        if (!exited)
            exited = reaped(pid, false);
    }
    if (!exited)
        reaped(pid, true);
    if (timedOut)
        return std::unexpected(ShellError { ShellError::Code::timedOut, path });
    return QString::fromUtf8(text);
}

} // namespace Shell
} // namespace zarvo
