#include "ZarvoClient/RemoteDesktop/ChildProcess.h"

#include "ZarvoClient/RemoteDesktop/SocketSend.h"

#include <QFile>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace zarvo {

std::expected<std::unique_ptr<ChildProcess>, RemoteDesktopError> ChildProcess::start(
    const QString& program, const QStringList& arguments, const QByteArray& standardInput)
{
    const auto failed = [](const QString& detail) {
        return std::unexpected(RemoteDesktopError { RemoteDesktopError::Code::viewerStartFailed, detail });
    };
    // A socket rather than a pipe: writing to a program that already quit must not raise SIGPIPE here.
    int input[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0)
        return failed(QString::fromLocal8Bit(strerror(errno)));

    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> storage { path };
    for (const QString& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[1], STDIN_FILENO);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, path.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[1]);
    if (error != 0) {
        ::close(input[0]);
        return failed(QString::fromLocal8Bit(strerror(error)));
    }
    sendAll(input[0], standardInput);
    ::shutdown(input[0], SHUT_WR);
    ::close(input[0]);
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid));
}

ChildProcess::ChildProcess(pid_t pid)
    : m_pid(pid)
{
}

ChildProcess::~ChildProcess()
{
    stop();
}

bool ChildProcess::isRunning() const
{
    std::lock_guard guard(m_lock);
    if (m_reaped)
        return false;
    siginfo_t info {};
    return ::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

void ChildProcess::stop(std::chrono::milliseconds grace)
{
    std::lock_guard guard(m_lock);
    if (m_reaped)
        return;
    m_reaped = true;
    const int pidDescriptor = int(::syscall(SYS_pidfd_open, m_pid, 0));
    ::kill(m_pid, SIGTERM);
    if (pidDescriptor >= 0) {
        pollfd exited { pidDescriptor, POLLIN, 0 };
        while (::poll(&exited, 1, int(grace.count())) < 0 && errno == EINTR) { }
        ::close(pidDescriptor);
    }
    if (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
        ::kill(m_pid, SIGKILL);
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) { }
    }
}

} // namespace zarvo
