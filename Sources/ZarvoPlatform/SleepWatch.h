#pragma once

#include <functional>

namespace zarvo {

// Tells when the computer is about to sleep and when it woke, and can hold the sleep back briefly so
// the tunnel is stopped first.
class SleepWatch
{
public:
    virtual ~SleepWatch() = default;

    // Both on the GUI thread.
    virtual void setHandlers(std::function<void()> willSleep, std::function<void()> didWake) = 0;
    // Holds the next sleep until releaseSleep(); nothing happens when it is already held.
    virtual void holdSleep() = 0;
    virtual void releaseSleep() = 0;
};

} // namespace zarvo
