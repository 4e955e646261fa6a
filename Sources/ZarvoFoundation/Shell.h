#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <expected>
#include <optional>

namespace zarvo {

struct ShellError
{
    enum class Code {
        notExecutable, // missing, or not an executable file for this user
        launchFailed,
        timedOut, // ended at the time limit; what it wrote is not a complete answer
        tooMuchOutput, // more than the output cap on standard output; the tool is killed
    };
    Code code;
    std::optional<QString> detail;

    QString description() const;
    bool operator==(const ShellError&) const = default;
};

// The one way of running a system tool: no shell, no search path, the working folder and the environment
// unchanged but for LC_ALL=C.UTF-8, as answers are read by machine. Standard input is /dev/null unless input is
// given. Both output pipes are drained while the tool runs, so a chatty tool never stalls; at the time limit it
// gets SIGTERM, and SIGKILL after the grace period when it ignores that.
namespace Shell {

inline constexpr std::chrono::milliseconds killGrace { 1000 };
inline constexpr qsizetype defaultOutputCap = 16 * 1024 * 1024;

struct Options
{
    QByteArray input; // written to the tool's standard input, which is then closed
    QMap<QString, QString> environment; // added to (or replacing) the caller's own
    std::chrono::milliseconds grace = killGrace;
    qsizetype outputCap = defaultOutputCap; // per pipe
    // Past the cap: false ends the tool with tooMuchOutput; true keeps the first outputCap bytes and lets it finish.
    bool cutAtCap = false;
    bool mergeErrors = false; // standard error goes into the output, in the order written
};

struct Outcome
{
    int status = 0; // the exit status, or 128 + the signal that ended it
    QByteArray output;
    QByteArray errors;

    bool succeeded() const { return status == 0; }
};

// Blocks the calling thread for at most about `timeout` plus the grace period.
std::expected<Outcome, ShellError> capture(
    const QString& path, const QStringList& arguments, std::chrono::milliseconds timeout, const Options& options = {});

// The tool's standard output as UTF-8 (invalid sequences replaced), whatever its status; standard error is dropped.
std::expected<QString, ShellError> run(
    const QString& path, const QStringList& arguments, std::chrono::milliseconds timeout);

// Starts a program that outlives the caller and is not waited for (a settings window, a browser, the updated
// client): no shell, no search path, standard input /dev/null, the caller's environment as it is (the program
// talks to a person, not to code), in a session of its own. A program that ends while this process runs is
// reaped at once; one still running at this process's end goes on.
std::expected<void, ShellError> launch(const QString& path, const QStringList& arguments);

// The root services' form, where every failure is a status their answers carry on: 127 with "missing_binary"
// when the path is no executable file, 127 with the reason when it cannot be started, 124 with "timeout" (and
// the output so far) when it outlived its time limit. Output past 4 MiB per pipe is cut, not refused.
struct ToolStatus
{
    int status = 0;
    QString out;
    QString err;

    bool succeeded() const { return status == 0; }
};
inline constexpr std::chrono::milliseconds rootGrace { 5000 }; // for tools that clean up on SIGTERM
inline constexpr qsizetype rootOutputCap = 4 * 1024 * 1024;
ToolStatus runForStatus(const QString& path, const QStringList& arguments, std::chrono::milliseconds timeout,
    QByteArray input = {}, QMap<QString, QString> environment = {});

} // namespace Shell
} // namespace zarvo
