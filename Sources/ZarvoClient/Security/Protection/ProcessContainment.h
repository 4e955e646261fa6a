#pragma once

#include "ZarvoHelperProtocol/HelperError.h"

#include <QString>

#include <cstdint>
#include <expected>
#include <optional>

namespace zarvo {

// Suspends, resumes or kills a process tree through the privileged helper. Blocks for up to the helper's
// time limit, so it is never called on the GUI thread.
class ProcessContainment
{
public:
    virtual ~ProcessContainment() = default;

    // action: "suspend", "resume" or "kill". startTime: the process's start time (field 22 of
    // /proc/<pid>/stat); when given, a process with that pid but another start time is left alone.
    // The helper's reply text, or why the call failed.
    virtual std::expected<QString, HelperError> contain(
        std::int32_t pid, const QString& action, std::optional<qint64> startTime)
        = 0;
};

} // namespace zarvo
