#pragma once

#include <QByteArray>

namespace zarvo {

// The kernel's files about the whole machine, each read through one limit: the one reader of them, as
// ProcessTable is of the processes' own.
namespace ProcFiles {

enum class File {
    meminfo,
    stat,
    cpuinfo,
    uptime,
    mounts, // this process's view: /proc/self/mounts
    routes, // the IPv4 routing table, /proc/net/route
};

inline constexpr qint64 maxBytes = 4 * 1024 * 1024; // far above what any of them holds

// The file's text; empty when it cannot be read or is past the limit, which its readers take as "unknown".
QByteArray read(File file);

} // namespace ProcFiles
} // namespace zarvo
