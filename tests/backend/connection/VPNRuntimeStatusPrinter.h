/*
 * Gives googletest a word for each runtime status; it finds PrintTo by argument lookup, so the
 * function stays in zarvo. A value outside the four cases prints as its number.
 */
#pragma once

#include "ZarvoClient/Core/VPNRuntimeStatus.h"

#include <ostream>

namespace zarvo {

// Readable statuses in test failure messages and diagnostics.
inline void PrintTo(VPNRuntimeStatus status, std::ostream* out)
{
    switch (status) {
    case VPNRuntimeStatus::connecting:
        *out << "connecting";
        return;
    case VPNRuntimeStatus::connected:
        *out << "connected";
        return;
    case VPNRuntimeStatus::disconnected:
        *out << "disconnected";
        return;
    case VPNRuntimeStatus::error:
        *out << "error";
        return;
    }
    *out << "status " << int(status);
}

} // namespace zarvo
