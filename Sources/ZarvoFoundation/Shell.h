#pragma once

#include <QByteArray>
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
        tooMuchOutput, // more than 16 MiB on standard output; the tool is killed
    };
    Code code;
    std::optional<QString> detail;

    QString description() const;
    bool operator==(const ShellError&) const = default;
};

// The common way of asking a system tool something: no shell, no search path, the working folder and the
// environment unchanged but for LC_ALL=C.UTF-8, as answers are read by machine. Both pipes are drained while the tool
// runs, so a chatty tool never stalls; at the time limit it gets SIGTERM, and SIGKILL after a grace period when it
// ignores that.
namespace Shell {

inline constexpr std::chrono::milliseconds killGrace { 1000 };

// The tool's standard output as UTF-8 (invalid sequences replaced); standard error is read and dropped.
// Blocks the calling thread for at most about `timeout` plus the grace period.
std::expected<QString, ShellError> run(
    const QString& path, const QStringList& arguments, std::chrono::milliseconds timeout);

} // namespace Shell
} // namespace zarvo
