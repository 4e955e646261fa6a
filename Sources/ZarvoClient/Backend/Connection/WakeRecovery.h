#pragma once

#include "ZarvoTunnelKit/TunnelServiceProtocol.h"

#include <QString>

#include <chrono>
#include <functional>
#include <variant>

// Whether to bring the VPN up by itself at launch and after wake: pure rules over a few facts, and the
// launch wait that gathers two of them.
namespace zarvo::WakeRecovery {

struct LaunchConditions
{
    bool autoConnect = false;
    bool hasProfile = false;
    bool profileNeedsOneTimeCode = false;
    bool extensionApproved = false;
    bool tunnelIsDown = false;
    bool towerReachable = false;
    bool accountExists = false;
    bool deviceRevoked = false;
};

struct Conditions
{
    bool wasConnectedBeforeSleep = false;
    bool tunnelIsDown = false;
    bool towerReachable = false;
    bool accountExists = false;
    bool deviceRevoked = false;
    bool profileNeedsOneTimeCode = false;

    bool operator==(const Conditions&) const = default;
};

// Nothing to do; the caller only logs the reason.
struct Skip
{
    QString reason;
    bool operator==(const Skip&) const = default;
};
// A connection is wanted but cannot be made; the caller tells the user.
struct Blocked
{
    QString reason;
    bool operator==(const Blocked&) const = default;
};
struct Connect
{
    bool operator==(const Connect&) const = default;
};
using Decision = std::variant<Skip, Blocked, Connect>;
using LaunchDecision = Decision;

LaunchDecision decideAtLaunch(const LaunchConditions& conditions);
Decision decide(const Conditions& conditions);

// The account facts from the account store; whether the management channel is up from `towerReachable`.
Conditions currentConditions(bool wasConnectedBeforeSleep, bool tunnelIsDown, bool profileNeedsOneTimeCode,
    const std::function<bool()>& towerReachable);

struct LaunchPreconditions
{
    bool towerReachable = false;
    bool extensionApproved = false;
    bool tunnelCameUp = false;
    bool operator==(const LaunchPreconditions&) const = default;
};

// What the launch wait looks at; every function may block briefly. `waitForChange` returns once one of them may
// answer differently (the tunnel service pushed a status or answered, the management channel opened) or at the
// deadline: the wait asks again only then.
struct LaunchWaitProbes
{
    std::function<NEVPNStatus()> tunnelStatus;
    std::function<bool()> towerReachable;
    std::function<bool()> extensionApproved;
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
    std::function<void(std::chrono::steady_clock::time_point deadline)> waitForChange;
};

// Waits until the management channel is up and the tunnel service approved, a tunnel came up by other
// means, or the time limit passed. Blocks its thread.
LaunchPreconditions waitForLaunchPreconditions(std::chrono::seconds limit, const LaunchWaitProbes& probes);

} // namespace zarvo::WakeRecovery
