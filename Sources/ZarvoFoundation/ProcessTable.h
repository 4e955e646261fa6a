#pragma once

#include "ZarvoFoundation/Files.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <sys/types.h>

namespace zarvo {

struct ProcessTableError
{
    enum class Code {
        gone, // the process ended, or never was
        unreadable,
        tooLarge, // the /proc file holds more than its limit; nothing of it is used
        malformed,
    };
    Code code;
    QString path;

    QString description() const;
    bool operator==(const ProcessTableError&) const = default;
};

// One running process as /proc shows it, with its program and arguments.
struct ProcessFact
{
    std::int32_t pid = 0;
    std::int32_t parentPID = 0;
    // The program's path as the kernel tells it (/proc/<pid>/exe); empty when that cannot be read (an undumpable
    // process of the same user, or another user's).
    QString executable;
    QString chosenName; // argv[0]: a name the process chose, shown to a person and never trusted as its program
    // The arguments, argv[0] first; the last one cut short when argumentsCut.
    QStringList arguments;
    qint64 startTime = 0; // field 22 of /proc/<pid>/stat, which tells a reused pid apart
    // The program's file, which /proc/<pid>/exe leads to whichever mount the process sees it through; none when
    // it cannot be read.
    std::optional<Files::Node> program;
    // The arguments are longer than maxCommandLineBytes; only what fits was read.
    bool argumentsCut = false;

    bool operator==(const ProcessFact&) const = default;
};

// The processes of the machine as /proc shows them. A pid alone is never trusted: each entry carries
// the process's start time, and signals go only to the process that still has it. Every /proc file is read
// with a limit; one past it is an error, never used cut short, save the arguments facts() reads, which say so.
namespace ProcessTable {

inline constexpr qint64 maxStatBytes = 4 * 1024;
// A user who raises the stack limit may pass longer arguments: facts() then reads this much and says so.
inline constexpr qint64 maxCommandLineBytes = 4 * 1024 * 1024;
inline constexpr qint64 maxDescriptorInfoBytes = 1024 * 1024;
inline constexpr qint64 maxStatusBytes = 64 * 1024; // a few kilobytes in practice

struct Entry
{
    pid_t pid = 0;
    pid_t parent = 0;
    quint64 startTime = 0; // clock ticks since boot, field 22 of /proc/<pid>/stat

    bool operator==(const Entry&) const = default;
};

// One line of /proc/<pid>/stat; the name in parentheses may hold anything, so fields count from the last ")".
std::optional<Entry> parseStat(pid_t pid, const QByteArray& stat);
std::expected<Entry, ProcessTableError> entry(pid_t pid);
// Every process that could be read, in pid order.
QList<Entry> snapshot();
// The same with program and arguments, however long; processes that end while being read, and kernel threads
// (which have neither), are left out.
QList<ProcessFact> facts();

// The real user id of the process, the first number of the "Uid:" line of /proc/<pid>/status.
std::expected<uid_t, ProcessTableError> realUid(pid_t pid);
// The same from the text of a status file; none when its first "Uid:" line does not start with a number.
std::optional<uid_t> parseRealUid(const QByteArray& status);
// The NUL-separated arguments of the process.
std::expected<QStringList, ProcessTableError> commandLine(pid_t pid, qint64 maxBytes = maxCommandLineBytes);
// The same from the bytes of a cmdline file: one final NUL ends the last argument rather than starting another.
QStringList parseCommandLine(QByteArray cmdline);
// The tun/tap devices the process holds open ("iff:" of its descriptors' fdinfo).
QStringList tunDevices(pid_t pid);
// /proc/<pid>/exe itself: opening it reaches the running program's own file even when its path has since
// been replaced.
QString executableHandle(pid_t pid);
// The path the process was started from, as /proc/<pid>/exe names it.
std::expected<QString, ProcessTableError> executablePath(pid_t pid);
// What a program link (/proc/<pid>/exe, or a stand-in for one) names, as the kernel wrote it.
std::expected<QString, ProcessTableError> programLinkTarget(const QString& link);
// The path of a program replaced or removed since its process started, from the name a program link gives it
// (the kernel's "<path> (deleted)"); nothing for a program still in place.
std::optional<QString> replacedProgram(const QString& executable);
// Whether the process lives in this process's own namespaces of each kind ("user", "pid", ...); false when it
// is gone or they cannot be read.
bool sharesNamespaces(pid_t pid, std::initializer_list<const char*> kinds);

// The last path component, a trailing "/" ignored.
QString programName(const QString& executable);
// The name of the process's program, or else of the name it chose (argv[0]): for showing and for rules that only
// ever flag by name, never for exempting a program.
QString programName(const ProcessFact& fact);

enum class SignalResult { signalled, gone, failed, refused };
// Sends the signal through a pidfd, and only when the process behind it still has the start time. `mayTouch`,
// when given, is asked with the pidfd held, before the start time is checked: what it reads of /proc/<pid>
// is then known to be that very process's, and a false answer sends nothing (refused).
SignalResult signalIfSame(pid_t pid, quint64 startTime, int signal, const std::function<bool()>& mayTouch = {});

// Waits until each of the processes has ended (its pidfd wakes the wait) or the limit passes; true when all ended.
// One whose pid now names another process counts as ended.
bool waitForEnd(const QList<Entry>& processes, std::chrono::milliseconds limit);

} // namespace ProcessTable
} // namespace zarvo
