#pragma once

#include "ZarvoClient/Core/BackendConnectError.h"
#include "ZarvoClient/Core/ProfileRecord.h"
#include "ZarvoTunnelKit/TunnelServiceProtocol.h"

#include <chrono>
#include <expected>
#include <functional>
#include <optional>

namespace zarvo {

class Notifier;

// What the launch auto-connect asks of the back end; each call may block briefly.
class AutoConnectServices
{
public:
    virtual ~AutoConnectServices() = default;

    virtual std::optional<ProfileRecord> selectedProfile() = 0;
    virtual NEVPNStatus tunnelStatus() = 0;
    virtual bool towerReachable() = 0;
    virtual bool extensionApproved() = 0;
    virtual std::expected<void, BackendConnectError> connect(const ProfileRecord& profile) = 0;
    // Where a blocked or failed auto-connect is told to the person.
    virtual Notifier& notifier() = 0;
};

// The wait's clock and its wake; tests advance the clock themselves. `waitForChange` returns once the tunnel's
// status, the tunnel service's answer or the management channel may have changed, at the deadline, or at a quit.
// Once `quitting` answers true the wait ends and the run ends with it, silently.
struct LaunchClock
{
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::steady_clock::time_point deadline)> waitForChange;
    std::function<bool()> quitting;
};

// Connecting the selected profile by itself at launch, when the facts allow it.
namespace LaunchAutoConnect {

inline constexpr std::chrono::seconds networkWait { 180 };

// Blocks until it has connected, given up or reported why not.
void run(AutoConnectServices& services, bool restoringAfterUpdate, const LaunchClock& clock);

} // namespace LaunchAutoConnect
} // namespace zarvo
