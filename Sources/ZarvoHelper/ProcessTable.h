#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>

// The processes of the machine as /proc shows them. A pid alone is never trusted: each entry carries
// the process's start time, and signals go only to the process that still has it.
namespace zarvo::ProcessTable {

struct Entry
{
    pid_t pid = 0;
    pid_t parent = 0;
    quint64 startTime = 0; // clock ticks since boot, field 22 of /proc/<pid>/stat
};

// One line of /proc/<pid>/stat; the name in parentheses may hold anything, so fields count from the last ")".
std::optional<Entry> parseStat(pid_t pid, const QByteArray& stat);
std::optional<Entry> entry(pid_t pid);
// Every process, in pid order.
QList<Entry> snapshot();

// The NUL-separated arguments of the process; empty when it is gone.
QStringList commandLine(pid_t pid);
// The tun/tap devices the process holds open ("iff:" of its descriptors' fdinfo).
QStringList tunDevices(pid_t pid);

enum class SignalResult { signalled, gone, failed };
// Sends the signal through a pidfd, and only when the process behind it still has the start time.
SignalResult signalIfSame(pid_t pid, quint64 startTime, int signal);

} // namespace zarvo::ProcessTable
