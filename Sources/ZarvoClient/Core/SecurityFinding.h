#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace zarvo {

// One detection of endpoint protection.
struct SecurityFinding
{
    QString id;
    QString engine;
    QString rule;
    QString severity;
    QString desc;
    QString filePath;
    QString fileName;
    QString ts;
    QString action; // "killed" when the engine stopped the process
    std::optional<QString> runID;
    std::optional<std::int32_t> pid;
    std::optional<bool> suspended;
    std::optional<QString> sha256; // the content the file was flagged with
    std::optional<qint64> startTime; // the process's start time, so a reused pid is never signalled

    bool operator==(const SecurityFinding&) const = default;
};

} // namespace zarvo
