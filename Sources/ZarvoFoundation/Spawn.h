#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <sys/types.h>

#include <array>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

namespace zarvo {

// The one place a program is started from, for Shell's tools and launched programs and OwnedProcess's long-lived
// programs: no shell, no search path, the environment given, descriptors 0 to 2 and the listed ones at their
// numbers and every other descriptor closed, so nothing of this process leaks into the program by accident. The
// program comes with a pidfd, so it is named without a race from its start to its reaping.
namespace Spawn {

// `here` is seen by the program as descriptor number `there`.
struct Descriptor
{
    int here = -1;
    int there = -1;
};

struct Request
{
    QByteArray program; // the path, encoded
    QStringList arguments;
    QList<QByteArray> environment; // NAME=value
    QByteArray workingDirectory; // empty: the caller's
    // -1: /dev/null.
    int standardInput = -1;
    int standardOutput = -1;
    int standardError = -1;
    std::vector<Descriptor> inherited;
    // Sent to the program when the thread that started it ends (the kernel ties it to the thread, not the
    // process); it does not survive the program changing its user.
    std::optional<int> parentDeathSignal;
    // In a session of its own, so the caller's terminal and process group signals never reach it.
    bool newSession = false;
};

struct Started
{
    pid_t pid = 0; // unreaped until the caller waits for it
    int pidDescriptor = -1; // the caller's to close
};

// The errno of what failed, the program's exec included.
std::expected<Started, int> start(const Request& request);

// A pipe or socket pair whose ends are closed on exec here; Spawn places them in the program.
class Pipe final
{
public:
    // A socket pair for a program's input: writing to a program that has ended then fails instead of raising
    // SIGPIPE.
    explicit Pipe(bool socket = false);
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    bool valid() const { return m_valid; }
    int readEnd() const { return m_ends[0]; }
    int writeEnd() const { return m_ends[1]; }
    void closeRead() { closeEnd(0); }
    void closeWrite() { closeEnd(1); }
    // Hands the read end over to the caller, who closes it.
    int takeRead() { return std::exchange(m_ends[0], -1); }

private:
    void closeEnd(int index);

    std::array<int, 2> m_ends { -1, -1 };
    bool m_valid = false;
};

} // namespace Spawn
} // namespace zarvo
