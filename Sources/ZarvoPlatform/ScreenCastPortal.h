#pragma once

#include <QObject>

#include <functional>
#include <optional>

namespace zarvo::ScreenCastPortal {

// Whether the desktop portal's ScreenCast interface offers whole monitors for sharing; none when no portal
// with that interface answers on the session bus.
using Answer = std::function<void(std::optional<bool> offersMonitors)>;

// Asks without blocking; `answer` runs on `context`'s thread, and not at all once `context` is gone.
void askMonitorSharing(QObject* context, Answer answer);

} // namespace zarvo::ScreenCastPortal
