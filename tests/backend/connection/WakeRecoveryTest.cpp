/*
 * Tests how a connect, skip or blocked decision is reached at launch and after sleep, and how the
 * wait for the launch preconditions runs and ends. Both decision tables turn the result into one
 * text through describe(), so the outcome and its reason are checked together. The wait runs
 * against FakeTime, whose clock moves only when the wait calls its sleep probe, so a limit of 180
 * seconds costs no real time. Two of the wait tests also look for the closing message in the
 * client log.
 */
#include "ZarvoClient/Backend/Connection/WakeRecovery.h"
#include "ClientLogText.h"

#include "TestSupport.h"
#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Log.h"

#include <QFile>

#include <gtest/gtest.h>

namespace zarvo::test {
namespace {

using namespace WakeRecovery;

// Skip and Blocked are looked up by type and carry a reason. Whatever else the variant holds reads
// as "connect", so a further alternative would need its own branch here.
std::string describe(const Decision& decision)
{
    if (const auto* skip = std::get_if<Skip>(&decision))
        return "skip: " + skip->reason.toStdString();
    if (const auto* blocked = std::get_if<Blocked>(&decision))
        return "blocked: " + blocked->reason.toStdString();
    return "connect";
}

TEST(WakeRecovery, launchRule)
{
    // autoConnect, hasProfile, oneTimeCode, extensionApproved, tunnelIsDown, tower, account, revoked
    const LaunchConditions ready { true, true, false, true, true, true, true, false };
    struct Case
    {
        const char* name;
        LaunchConditions conditions;
        const char* decision;
    };
    // Rows with several obstacles at once pin which reason wins. An account that is gone and
    // revoked reports the missing account, a revoked device with the tower down reports the
    // revocation, and a one-time code with the tower down reports the tower.
    const Case cases[] = {
        { "everything in place", ready, "connect" },
        { "auto-connect off, nothing else", {}, "skip: auto-connect is off" },
        { "tunnel up, account gone", { true, true, false, true, false, true, false, false },
            "skip: the tunnel is already up" },
        { "account gone and revoked", { true, true, false, true, true, true, false, true },
            "blocked: the account no longer exists on this computer" },
        { "revoked and tower down", { true, true, false, true, true, false, true, true },
            "blocked: this device's access has been revoked" },
        { "tower down, one-time code", { true, true, true, true, true, false, true, false },
            "blocked: the control tower is unreachable" },
        { "no profile", { true, false, true, false, true, true, true, false },
            "blocked: there is no VPN profile to connect with" },
        { "one-time code, extension not approved", { true, true, true, false, true, true, true, false },
            "blocked: that profile needs a one-time code, which only you can enter" },
        { "extension not approved", { true, true, false, false, true, true, true, false },
            "blocked: the tunnel service has not been switched on yet" },
    };
    for (const Case& c : cases) {
        // A failed EXPECT does not end the loop, so the trace is what tells which row it came
        // from.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(decideAtLaunch(c.conditions)), c.decision);
    }
}

TEST(WakeRecovery, wakeRule)
{
    // wasConnected, tunnelIsDown, tower, account, revoked, oneTimeCode
    struct Case
    {
        const char* name;
        Conditions conditions;
        const char* decision;
    };
    // The order differs from the launch rule: with the tower down and a one-time code needed, the
    // code is the reason given here, while launch names the tower. The second and third rows also
    // set the account missing and revoked, to show that both skips are decided before any block.
    const Case cases[] = {
        { "reconnect", { true, true, true, true, false, false }, "connect" },
        { "was not connected", { false, true, false, false, true, true },
            "skip: the VPN was not connected before sleep" },
        { "survived", { true, false, false, false, true, true }, "skip: the tunnel survived sleep" },
        { "account gone", { true, true, true, false, true, false },
            "blocked: the account no longer exists on this computer" },
        { "revoked", { true, true, false, true, true, true }, "blocked: this device's access has been revoked" },
        { "one-time code outranks the tower", { true, true, false, true, false, true },
            "blocked: that profile needs a one-time code, which only you can enter" },
        { "tower down", { true, true, false, true, false, false }, "blocked: the control tower is unreachable" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(decide(c.conditions)), c.decision);
    }
}

TEST(WakeRecovery, currentConditions_readTheAccountStore)
{
    // The test stores no account beforehand, so the account field has to come back false. It
    // relies on the store being empty at this point.
    const Conditions none = currentConditions(true, true, false, [] { return true; });
    EXPECT_EQ(none, (Conditions { true, true, true, false, false, false }));
}

// A clock that moves only while the wait waits, to the next of the moments something changes (a push, the
// channel opening), else to the deadline.
struct FakeTime
{
    using TimePoint = std::chrono::steady_clock::time_point;
    // The clock's epoch serves as the start, so no real clock is read.
    TimePoint start {};
    // Members are initialised in the order they are declared, so this has to stay below start.
    TimePoint now = start;
    // Offsets from start, in any order, since the sleep probe searches for the nearest one still
    // ahead.
    QList<std::chrono::seconds> changes;
    int waits = 0;

    // The clock and sleep probes capture this object by pointer, so it must outlive the probes and
    // stay where it is.
    LaunchWaitProbes probes(
        std::function<NEVPNStatus()> status, std::function<bool()> tower, std::function<bool()> extension)
    {
        return { std::move(status), std::move(tower), std::move(extension), [this] { return now; },
            [this](TimePoint deadline) {
                ++waits;
                // Starting from the deadline keeps the clock from jumping past it, even when a
                // change lies later.
                TimePoint next = deadline;
                for (const std::chrono::seconds change : changes) {
                    // Strictly later than now: a change at the current moment has been used up,
                    // and accepting it again would leave the clock standing still. With changes at
                    // 10s and 20s and a deadline of 180s, the clock goes to 10s, 20s and then
                    // 180s.
                    if (start + change > now)
                        next = std::min(next, start + change);
                }
                now = next;
            } };
    }
};

TEST(WakeRecovery, launchWait_probesTheExtensionOnceAndWaitsForTheTower)
{
    FakeTime time;
    time.changes = { 3s };
    int probes = 0;
    // The extension says yes at once and the tower only at 3s, so the wait has to sleep once and
    // look again.
    const auto result = waitForLaunchPreconditions(180s,
        time.probes([] { return NEVPNStatus::disconnected; }, [&] { return time.now - time.start >= 3s; },
            [&] {
                ++probes;
                return true;
            }));
    EXPECT_EQ(result, (LaunchPreconditions { true, true, false }));
    // A yes from the extension is kept: the second look, at 3s, asks only about the tower.
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(time.now - time.start, 3s);
}

// The extension is asked again at each change, and only then: with nothing changing the wait sleeps to its end.
TEST(WakeRecovery, launchWait_asksAgainOnlyWhenSomethingChanged_andGivesUpAtTheLimit)
{
    FakeTime time;
    time.changes = { 10s, 20s };
    int probes = 0;
    // The invalid status does not count as a tunnel that came up, so the wait goes on to its
    // limit.
    const auto result = waitForLaunchPreconditions(180s,
        time.probes([] { return NEVPNStatus::invalid; }, [] { return true; },
            [&] {
                ++probes;
                return false;
            }));
    EXPECT_EQ(result, (LaunchPreconditions { true, false, false }));
    EXPECT_EQ(probes, 4); // at the start, at both changes and at the deadline
    // The sleeps run from 0s to 10s, 10s to 20s and 20s to 180s. One question before the first
    // sleep and one after each make the four above.
    EXPECT_EQ(time.waits, 3);
    EXPECT_EQ(time.now - time.start, 180s);
    EXPECT_TRUE(
        clientLogText().contains(QStringLiteral("launch; gave up waiting after 180s — tower: true, extension: false")));
}

TEST(WakeRecovery, launchWait_endsWhenTheTunnelComesUpAnotherWay)
{
    FakeTime time;
    time.changes = { 2s };
    const auto start = time.start;
    // The status connecting is enough to end the wait; it need not reach connected. Tower and
    // extension stay false throughout, so nothing else could end it before the limit.
    const auto result = waitForLaunchPreconditions(180s,
        time.probes([&] { return time.now - start >= 2s ? NEVPNStatus::connecting : NEVPNStatus::disconnected; },
            [] { return false; }, [] { return false; }));
    EXPECT_EQ(result, (LaunchPreconditions { false, false, true }));
    EXPECT_TRUE(clientLogText().contains(QStringLiteral("launch; stopped waiting — the tunnel came up another way")));
}

} // namespace
} // namespace zarvo::test
