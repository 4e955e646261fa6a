#include "ZarvoFoundation/Spawn.h"

#include <fcntl.h>
#include <sanitizer/asan_interface.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zarvo::Spawn {

namespace {

constexpr size_t childStackBytes = 64 * 1024;

// What the program's side needs, made before the clone: it shares this memory with the caller until its exec,
// so it may only make system calls, never allocate or take a lock.
struct ChildSetup
{
    const char* program = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    const char* workingDirectory = nullptr;
    Descriptor* moves = nullptr;
    size_t moveCount = 0;
    int highest = 2; // the highest number a descriptor takes in the program
    int deathSignal = 0;
    bool newSession = false;
    sigset_t mask {};
    int error = 0; // written by the program's side when it cannot exec
};

bool isTarget(const ChildSetup& setup, int number)
{
    return std::any_of(
        setup.moves, setup.moves + setup.moveCount, [number](const Descriptor& move) { return move.there == number; });
}

[[noreturn]] void failChild(ChildSetup& setup)
{
    setup.error = errno;
    ::_exit(127);
}

int runChild(void* argument)
{
    ChildSetup& setup = *static_cast<ChildSetup*>(argument);
    // The caller's handlers are code on memory this side still shares: until the exec, the defaults.
    for (int number = 1; number < NSIG; ++number) {
        struct sigaction current
        {
        };
        if (::sigaction(number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN
            && current.sa_handler != SIG_DFL) {
            struct sigaction reset
            {
            };
            reset.sa_handler = SIG_DFL;
            ::sigaction(number, &reset, nullptr);
        }
    }
    if (setup.deathSignal > 0 && ::prctl(PR_SET_PDEATHSIG, setup.deathSignal) != 0)
        failChild(setup);
    if (setup.newSession && ::setsid() < 0)
        failChild(setup);
    // Every source is lifted above every target first, so no move overwrites a descriptor still to be moved.
    for (size_t index = 0; index < setup.moveCount; ++index) {
        setup.moves[index].here = ::fcntl(setup.moves[index].here, F_DUPFD_CLOEXEC, setup.highest + 1);
        if (setup.moves[index].here < 0)
            failChild(setup);
    }
    for (size_t index = 0; index < setup.moveCount; ++index) {
        if (::dup2(setup.moves[index].here, setup.moves[index].there) < 0)
            failChild(setup);
    }
    for (int number = 3; number <= setup.highest; ++number) {
        if (!isTarget(setup, number))
            ::close(number);
    }
    ::close_range(unsigned(setup.highest) + 1, ~0U, 0);
    if (setup.workingDirectory && ::chdir(setup.workingDirectory) != 0)
        failChild(setup);
    ::sigprocmask(SIG_SETMASK, &setup.mask, nullptr);
    ::execve(setup.program, setup.argv, setup.envp);
    failChild(setup);
}

} // namespace

std::expected<Started, int> start(const Request& request)
{
    std::vector<QByteArray> words { request.program };
    for (const QString& argument : request.arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    QList<QByteArray> environment = request.environment;
    std::vector<char*> envp;
    for (QByteArray& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    const bool needsNull = request.standardInput < 0 || request.standardOutput < 0 || request.standardError < 0;
    const int null = needsNull ? ::open("/dev/null", O_RDWR | O_CLOEXEC) : -1;
    if (needsNull && null < 0)
        return std::unexpected(errno);
    const auto orNull = [null](int descriptor) { return descriptor >= 0 ? descriptor : null; };
    std::vector<Descriptor> moves { { orNull(request.standardInput), STDIN_FILENO },
        { orNull(request.standardOutput), STDOUT_FILENO }, { orNull(request.standardError), STDERR_FILENO } };
    moves.insert(moves.end(), request.inherited.begin(), request.inherited.end());

    ChildSetup setup;
    setup.program = request.program.constData();
    setup.argv = argv.data();
    setup.envp = envp.data();
    setup.workingDirectory = request.workingDirectory.isEmpty() ? nullptr : request.workingDirectory.constData();
    setup.moves = moves.data();
    setup.moveCount = moves.size();
    for (const Descriptor& move : moves)
        setup.highest = std::max(setup.highest, move.there);
    setup.deathSignal = request.parentDeathSignal.value_or(0);
    setup.newSession = request.newSession;

    void* stack
        = ::mmap(nullptr, childStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        const int error = errno;
        if (null >= 0)
            ::close(null);
        return std::unexpected(error);
    }
    // No handler may run on the program's side while it shares this memory; it restores the mask before exec.
    sigset_t all;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &setup.mask);
    int pidDescriptor = -1;
    // As posix_spawn does: the caller waits, sharing its memory, until the program has exec'd or failed.
    const pid_t pid = ::clone(runChild, static_cast<char*>(stack) + childStackBytes,
        CLONE_VM | CLONE_VFORK | CLONE_PIDFD | SIGCHLD, &setup, &pidDescriptor);
    const int cloneError = errno;
    ::pthread_sigmask(SIG_SETMASK, &setup.mask, nullptr);
    // Under AddressSanitizer the program's side marked its scopes on this stack in our shadow memory; left so,
    // a later mapping at this address reads as out of scope.
    ASAN_UNPOISON_MEMORY_REGION(stack, childStackBytes);
    ::munmap(stack, childStackBytes);
    if (null >= 0)
        ::close(null);
    if (pid < 0)
        return std::unexpected(cloneError);
    if (setup.error != 0) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
        ::close(pidDescriptor);
        return std::unexpected(setup.error);
    }
    return Started { pid, pidDescriptor };
}

Pipe::Pipe(bool socket)
{
    m_valid = socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_ends.data()) == 0
                     : ::pipe2(m_ends.data(), O_CLOEXEC) == 0;
}

Pipe::~Pipe()
{
    closeRead();
    closeWrite();
}

void Pipe::closeEnd(int index)
{
    if (m_valid && m_ends[index] >= 0)
        ::close(m_ends[index]);
    m_ends[index] = -1;
}

} // namespace zarvo::Spawn
