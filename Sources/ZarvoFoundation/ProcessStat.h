#pragma once

#include <QByteArray>

#include <optional>

namespace zarvo {

// The fields of /proc/<pid>/stat that tell one process from another: its parent and its start time.
struct ProcessStat
{
    int parent = 0;
    quint64 startTime = 0; // clock ticks after boot (field 22)
};

// The command name in parentheses may hold spaces and ")" itself, so fields are counted after the last ")".
std::optional<ProcessStat> parseProcessStat(const QByteArray& stat);

} // namespace zarvo
