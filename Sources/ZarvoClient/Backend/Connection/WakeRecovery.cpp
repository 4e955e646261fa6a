/*
 * Decides whether the VPN should come up by itself and does the waiting that the launch decision
 * needs. Each deciding function is a chain of tests in which the first match returns, so the order
 * of the tests settles which reason is reported when several apply. Reasons to skip are tested
 * ahead of reasons to block, which keeps the user from being told of a problem when no connection
 * was wanted.
 */
#include "ZarvoClient/Backend/Connection/WakeRecovery.h"

#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/Core/Log.h"

namespace zarvo::WakeRecovery {

namespace {

const QString accountGone = QStringLiteral("the account no longer exists on this computer");
const QString revoked = QStringLiteral("this device's access has been revoked");
const QString towerDown = QStringLiteral("the control tower is unreachable");
const QString oneTimeCode = QStringLiteral("that profile needs a one-time code, which only you can enter");

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

LaunchDecision decideAtLaunch(const LaunchConditions& c)
{
    if (!c.autoConnect)
        return Skip { QStringLiteral("auto-connect is off") };
    if (!c.tunnelIsDown)
        return Skip { QStringLiteral("the tunnel is already up") };
    if (!c.accountExists)
        return Blocked { accountGone };
    if (c.deviceRevoked)
        return Blocked { revoked };
    // With the tower unreachable and no profile either, the answer is the tower, because this test
    // comes first.
    if (!c.towerReachable)
        return Blocked { towerDown };
    if (!c.hasProfile)
        return Blocked { QStringLiteral("there is no VPN profile to connect with") };
    if (c.profileNeedsOneTimeCode)
        return Blocked { oneTimeCode };
    if (!c.extensionApproved)
        return Blocked { QStringLiteral("the tunnel service has not been switched on yet") };
    return Connect {};
}

Decision decide(const Conditions& c)
{
    if (!c.wasConnectedBeforeSleep)
        return Skip { QStringLiteral("the VPN was not connected before sleep") };
    if (!c.tunnelIsDown)
        return Skip { QStringLiteral("the tunnel survived sleep") };
    if (!c.accountExists)
        return Blocked { accountGone };
    if (c.deviceRevoked)
        return Blocked { revoked };
    // Tested before the tower here but after it in decideAtLaunch: when both apply, wake reports
    // the one-time code and launch reports the tower.
    if (c.profileNeedsOneTimeCode)
        return Blocked { oneTimeCode };
    if (!c.towerReachable)
        return Blocked { towerDown };
    return Connect {};
}

Conditions currentConditions(bool wasConnectedBeforeSleep, bool tunnelIsDown, bool profileNeedsOneTimeCode,
    const std::function<bool()>& towerReachable)
{
    const auto account = Accounts::active();
    // An empty function counts as unreachable; calling it would throw std::bad_function_call.
    const bool tower = towerReachable && towerReachable();
    // The values are matched by position and all are bool, so a swapped pair would still compile;
    // keep the order of the fields in Conditions. An unset revoked flag counts as not revoked.
    return Conditions { wasConnectedBeforeSleep, tunnelIsDown, tower, account.has_value(),
        account && account->revoked.value_or(false), profileNeedsOneTimeCode };
}

LaunchPreconditions waitForLaunchPreconditions(std::chrono::seconds limit, const LaunchWaitProbes& probes)
{
    const auto deadline = probes.now() + limit;
    bool tower = false;
    bool extension = false;
    while (true) {
        if (!isStopped(probes.tunnelStatus())) {
            Log::client(QStringLiteral("launch; stopped waiting — the tunnel came up another way"));
            // The first two values are what was found so far; false may only mean that the probe
            // has not been asked yet.
            return { tower, extension, true };
        }
        // Once true, an answer is kept and not asked for again, so the two conditions need not
        // hold at the same moment.
        if (!tower)
            tower = probes.towerReachable();
        if (!extension)
            extension = probes.extensionApproved();
        if (tower && extension)
            return { true, true, false };
        // Tested after the probes, so even a limit of 0 seconds gets one full round.
        if (probes.now() >= deadline)
            break;
        probes.waitForChange(deadline);
    }
    Log::client(QStringLiteral("launch; gave up waiting after %1s — tower: %2, extension: %3")
                    .arg(limit.count())
                    .arg(flag(tower), flag(extension)));
    return { tower, extension, false };
}

} // namespace zarvo::WakeRecovery
