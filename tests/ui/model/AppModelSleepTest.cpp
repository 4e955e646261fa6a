/*
 * Drives the app's view-model through sleeps and wakes by hand and checks what it does to the
 * tunnel, the stored intent, the logs and the notifications. A rig joins a fake sleep source, a
 * clock that moves only when told and scripted services; a test edits the script, fires sleep or
 * wake, moves the clock, then waits for the result, since much of the model's work ends later on a
 * queue. Preferences, notifications and log files outlive a single rig, so the rig clears the
 * first two and reads logs only from where they stood when it was built.
 */
#include "GuiThreadReads.h"
#include "ModelHarness.h"
#include "TestClock.h"
#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/NotificationStore.h"
#include "ZarvoClient/Core/Preferences.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace zarvo {
namespace {

using namespace std::chrono_literals;
using test::ModelHarness;
using test::TestClock;
using test::TestsOwnReads;

// Keeps the callbacks it is given so that a test can fire them as plain calls. They are empty
// until setHandlers runs, and calling an empty std::function throws, so observeSleepAndWake has to
// come before the first sleep() or wake().
class FakeSleepWatch final : public SleepWatch
{
public:
    void setHandlers(std::function<void()> willSleep, std::function<void()> didWake) override
    {
        sleep = std::move(willSleep);
        wake = std::move(didWake);
    }
    void holdSleep() override { held = true; }
    void releaseSleep() override { held = false; }

    std::function<void()> sleep;
    std::function<void()> wake;
    // A flag and not a count: one release undoes any number of holds, so it shows only which call
    // came last.
    bool held = false;
};

// The lines a log file gained since this was made.
class LogTail
{
public:
    // m_start is filled by read(), which needs m_path, so m_path has to stay declared before
    // m_start. The start is counted in QString characters and not in bytes, which is what mid()
    // expects; the log lines hold dashes that take several bytes in UTF-8.
    explicit LogTail(QString path)
        : m_path(std::move(path))
        , m_start(read().size())
    {
    }
    // Reads the file afresh on each call, so it can be polled until a line turns up.
    QString added() const { return read().mid(m_start); }

private:
    QString read() const
    {
        // Log lines are written behind the caller's back; without this a line just logged could be
        // missing from the read, or be counted as new when the tail is being made. A file that
        // can't be opened reads as empty, so a log created later counts as added from its first
        // character.
        Log::waitForPendingWrites();
        const TestsOwnReads own;
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QString m_path;
    qsizetype m_start;
};

// The newest notification, once the model's queued one was stored; none if nothing came.
std::optional<NotificationRecord> newestNotification()
{
    // The result of the wait is ignored because an empty list already tells of a timeout. Any
    // stored record ends the wait, so the store has to be empty before the action under test;
    // arrangeStore sees to that.
    QList<NotificationRecord> records;
    test::waitUntil([&] {
        const TestsOwnReads own;
        records = NotificationStore::shared().all(1);
        return !records.isEmpty();
    });
    return records.isEmpty() ? std::nullopt : std::optional(records.first());
}

// A view-model on scripted services with an active account in the real store, watching a fake sleep
// source on a test clock.
struct SleepRig
{
    explicit SleepRig(bool requiresMFA = false, bool towerUp = true)
    {
        // The order matters: the account has to exist before it goes into the payload, the script
        // has to be complete before the payload is loaded, and sleep is watched only once the
        // model has its startup state.
        const std::optional<AccountRecord> account = arrangeStore();
        harness.services.edit([&](auto& script) {
            script.payload.activeAccount = account;
            script.payload.selectedProfile = test::profileAt(QStringLiteral("/p/office.ovpn"), requiresMFA);
            script.towerConnected = towerUp;
        });
        harness.loadStartupPayload();
        harness.model.observeSleepAndWake(watch, clock);
    }

    static std::optional<AccountRecord> arrangeStore()
    {
        const TestsOwnReads own;
        // Drops what an earlier test left: an old intent would make a wake act on a sleep this rig
        // never had, and an old notification would satisfy newestNotification at once. An account
        // that is already active is kept and used again.
        Preferences::setSleepIntentRecordedAt(std::nullopt);
        NotificationStore::shared().clear();
        if (!Accounts::active()) {
            EXPECT_TRUE(Accounts::save(QStringLiteral("user@example.com"), QStringLiteral("acme"),
                QStringLiteral("device-1"), QStringLiteral("wss://127.0.0.1:1/api/v1/client/ws/device-1"), std::nullopt)
                            .has_value());
        }
        return Accounts::active();
    }

    // Whether the stored intent becomes `expected` once the model's queued writes of it land.
    static bool storedIntentBecomes(const std::function<bool(const std::optional<QDateTime>&)>& expected)
    {
        return test::waitUntil([&] {
            const TestsOwnReads own;
            return expected(Preferences::sleepIntentRecordedAt());
        });
    }
    // Compares for the exact moment, or for no intent when given std::nullopt. The two overloads
    // don't clash: a lambda converts only to the std::function, a QDateTime or std::nullopt only
    // to this parameter.
    static bool storedIntentBecomes(const std::optional<QDateTime>& expected)
    {
        return storedIntentBecomes([&](const std::optional<QDateTime>& stored) { return stored == expected; });
    }

    void setTunnel(NEVPNStatus status)
    {
        // The script changes before the push, so code that reacts to the event by asking for the
        // status gets the same answer as the event carried.
        harness.services.edit([&](auto& script) { script.tunnelStatus = status; });
        harness.services.pushTunnelStatus(status);
    }

    // Sleeps with the tunnel up and lets the stop before sleep finish; the tunnel is down at wake.
    void sleepConnected(NEVPNStatus atWake = NEVPNStatus::disconnected)
    {
        // Edits the script without pushing an event, so the sleep handler has to learn from the
        // services that the tunnel is up. setTunnel does both.
        harness.services.edit([](auto& script) { script.tunnelStatus = NEVPNStatus::connected; });
        // Counts from the present number so that the helper can be used more than once on one rig,
        // as the test with two runs does.
        const int stops = harness.services.calls().disconnects;
        watch.sleep();
        ASSERT_TRUE(test::waitUntil([&] { return harness.services.calls().disconnects == stops + 1; }));
        // A stop is counted while it is still under way, so the count alone doesn't show that it
        // ended. Setting the wake status before the end could let the stop see a status meant for
        // later.
        ASSERT_TRUE(test::waitUntil([&] { return !harness.model.connection().isDisconnecting(); }));
        harness.services.edit([&](auto& script) { script.tunnelStatus = atWake; });
    }

    // Sleeps connected and wakes to `atWake`; with `untilConfirming`, returns once the recovery has reconnected
    // and waits for the tunnel to come up.
    void wakeIntoTheWait(NEVPNStatus atWake, bool untilConfirming)
    {
        // A failed ASSERT returns only from the helper it stands in; the wrapper makes the failure
        // end this one too, and callers wrap this one in the same way.
        ASSERT_NO_FATAL_FAILURE(sleepConnected(atWake));
        watch.wake();
        // Meant for a rig with the tower up and the tunnel down at wake: the earlier waits then
        // end at once, so the wait the clock reports is the confirmation. Without the flag the
        // method returns straight after the wake, in the tower or settling wait.
        if (untilConfirming) {
            ASSERT_TRUE(test::waitUntil([&] { return clock.waiting(); }));
        }
    }

    // Before the model, which they must outlive.
    FakeSleepWatch watch;
    TestClock clock;
    ModelHarness harness;
    // Both tails are made before the constructor's body runs, so lines logged while the startup
    // payload loads count as added.
    LogTail clientLog { AppPaths::clientLogFile() };
    LogTail errorLog { AppPaths::errorLogFile() };
};

// With the rig as a base, each test gets a fresh one with the tower up and no one-time code, and
// can name its members directly. The table tests build their own rig for each row instead, because
// the rows need other constructor arguments.
class AppModelSleepTest : public ::testing::Test, public SleepRig
{
};

TEST_F(AppModelSleepTest, sleep_is_held_while_connected_and_let_go_once_the_tunnel_stopped)
{
    setTunnel(NEVPNStatus::connected);
    EXPECT_TRUE(watch.held);

    // Keeps the stop from returning, so that the state between the disconnected status and the end
    // of the stop can be looked at.
    harness.services.holdDisconnect();
    watch.sleep();
    ASSERT_TRUE(test::waitUntil([&] { return harness.services.calls().disconnects == 1; }));
    // The disconnected status may come before the stop returns; the sleep waits for the stop.
    setTunnel(NEVPNStatus::disconnected);
    EXPECT_TRUE(watch.held);
    EXPECT_TRUE(harness.model.connection().isDisconnecting());

    harness.services.releaseDisconnect();
    ASSERT_TRUE(test::waitUntil([&] { return !watch.held; }));
    EXPECT_FALSE(harness.model.connection().isDisconnecting());
    EXPECT_TRUE(clientLog.added().contains(QStringLiteral("sleeping; tunnel was connected")));
    // The stop before sleep keeps the intent.
    EXPECT_TRUE(storedIntentBecomes(clock.now()));
}

TEST_F(AppModelSleepTest, a_tunnel_that_did_not_stop_for_sleep_is_held_again_at_wake)
{
    // The stop fails here. The hold must still be let go, or a tunnel that won't stop would keep
    // the computer awake; the model goes back to connected, and so the wake has to take the hold
    // again.
    harness.services.edit([](auto& script) { script.disconnectResult = false; });
    setTunnel(NEVPNStatus::connected);
    watch.sleep();
    ASSERT_TRUE(test::waitUntil([&] { return !watch.held; }));
    EXPECT_EQ(harness.model.connection().connectionState(), ConnectionState::connected);
    watch.wake();
    EXPECT_TRUE(watch.held);
}

TEST_F(AppModelSleepTest, wake_reconnects_a_tunnel_that_was_up_and_confirms_it)
{
    sleepConnected();
    clock.advance(1h);
    watch.wake();
    ASSERT_TRUE(test::waitUntil([&] { return harness.services.calls().connects.size() == 1; }));
    EXPECT_EQ(harness.services.calls().connects.first(),
        std::pair(QStringLiteral("/p/office.ovpn"), std::optional<QString> {}));
    EXPECT_TRUE(storedIntentBecomes(std::nullopt));

    // The clock may move only once the confirmation is waiting on it; moved earlier, the three
    // seconds would pass before the wait had begun and count for nothing.
    ASSERT_TRUE(test::waitUntil([&] { return clock.waiting(); }));
    clock.advance(3s);
    setTunnel(NEVPNStatus::connected);
    clock.advance(500ms);
    const auto notified = newestNotification();
    ASSERT_TRUE(notified);
    EXPECT_EQ(notified->severity, Severity::success);
    EXPECT_EQ(notified->message, QStringLiteral("Your computer woke from sleep and the VPN reconnected."));
    const QString log = clientLog.added();
    EXPECT_TRUE(log.contains(QStringLiteral("woke; reconnecting the tunnel")));
    EXPECT_TRUE(log.contains(QStringLiteral("woke; reconnect confirmed — the tunnel is up")));
    EXPECT_TRUE(watch.held);
}

TEST(AppModelWakeTest, decisions_after_wake)
{
    struct Case
    {
        const char* name;
        bool requiresMFA;
        bool towerUp;
        // The tunnel's status at wake and, when set, the second after wake at which it drops.
        NEVPNStatus atWake;
        // Seconds on the test clock, counted from 1 in the loop below; a drop at 3 falls well
        // inside the 15 seconds of settling.
        std::optional<int> dropsAfterSeconds;
        QString logLine;
        bool reconnects;
        bool forcedDown;
        bool intentKept;
    };
    const QString code = QStringLiteral("that profile needs a one-time code, which only you can enter");
    const std::vector<Case> cases {
        { "one-time code", true, true, NEVPNStatus::disconnected, std::nullopt,
            QStringLiteral("woke; forcing disconnect — ") + code, false, true, false },
        { "tower never came up", false, false, NEVPNStatus::disconnected, std::nullopt,
            QStringLiteral("woke; forcing disconnect — the control tower is unreachable"), false, true, false },
        { "tunnel survived", false, true, NEVPNStatus::connected, std::nullopt,
            QStringLiteral("woke; not reconnecting — the tunnel survived sleep (intent kept)"), false, false, true },
        { "tunnel dropped while settling", false, true, NEVPNStatus::connected, 3,
            QStringLiteral("woke; the tunnel reported connected and then dropped — treating it as down"), true, false,
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SleepRig rig(c.requiresMFA, c.towerUp);
        rig.sleepConnected(c.atWake);

        rig.watch.wake();
        // 46 seconds outlast the tower limit of 30 and the settling limit of 15 even one after the
        // other, 45 in all, so a row without an event has reached its decision. Single steps let a
        // row drop its tunnel at a chosen second.
        for (int second = 1; second <= 46; ++second) {
            rig.clock.advance(1s);
            if (c.dropsAfterSeconds && second == *c.dropsAfterSeconds)
                rig.setTunnel(NEVPNStatus::disconnected);
        }
        if (c.reconnects)
            ASSERT_TRUE(test::waitUntil([&] { return rig.harness.services.calls().connects.size() == 1; }));
        else
            EXPECT_TRUE(rig.harness.services.calls().connects.isEmpty());
        EXPECT_TRUE(test::waitUntil([&] { return rig.clientLog.added().contains(c.logLine); }))
            << rig.clientLog.added().toStdString();
        EXPECT_TRUE(SleepRig::storedIntentBecomes(
            [&](const std::optional<QDateTime>& stored) { return stored.has_value() == c.intentKept; }));
        // The other rows end here; what follows checks the forced stop and its warning.
        if (!c.forcedDown)
            continue;
        EXPECT_TRUE(rig.harness.model.connection().isDisconnecting());
        // One stop came from the sleep, the second is the one forced at wake.
        ASSERT_TRUE(test::waitUntil([&] { return rig.harness.services.calls().disconnects == 2; }));
        const auto notified = newestNotification();
        ASSERT_TRUE(notified);
        EXPECT_EQ(notified->severity, Severity::warning);
        // Takes the text after the dash and its space, two characters on. "woke; forcing
        // disconnect — the control tower is unreachable" gives "the control tower is unreachable",
        // which the notification repeats with a full stop added.
        const QString reason = c.logLine.mid(c.logLine.indexOf(QStringLiteral("— ")) + 2);
        EXPECT_EQ(notified->message,
            QStringLiteral("The VPN did not reconnect after your computer woke up: ") + reason + QStringLiteral("."));
        // The forced stop ends only with the disconnected status.
        rig.harness.deliver({ AppEvents::vpnStatus { VPNRuntimeStatus::disconnected } });
        EXPECT_FALSE(rig.harness.model.connection().isDisconnecting());
    }
}

struct StoredIntentCase
{
    const char* name;
    // How long before the clock's present the intent was recorded; a negative age puts it in the
    // future.
    std::chrono::seconds age;
    bool restored;
};

// GoogleTest finds this by the argument's namespace, so it has to stay beside the type. Without it
// a failing case would be printed as raw bytes.
void PrintTo(const StoredIntentCase& c, std::ostream* out)
{
    *out << c.name;
}

// A model of its own for each case: the intent a restored case's recovery withdraws is cleared on the model's queue,
// after the case, where it would meet the next case's stored intent.
class AppModelStoredIntentTest : public AppModelSleepTest, public ::testing::WithParamInterface<StoredIntentCase>
{
};

TEST_P(AppModelStoredIntentTest, a_stored_intent_is_restored_only_within_three_days)
{
    const StoredIntentCase& c = GetParam();
    LogTail log { AppPaths::clientLogFile() };
    // Written straight to the preferences with no sleep before it, so the model has only the
    // stored value to go by. With 72h the age is exactly the limit and still restored; with -1h
    // the time lies an hour ahead and is turned down like one too old.
    const QDateTime recordedAt = clock.now().addDuration(-c.age);
    {
        const TestsOwnReads own;
        Preferences::setSleepIntentRecordedAt(recordedAt);
    }
    const int connectsBefore = harness.services.calls().connects.size();
    watch.wake();
    // The offset is added as plain text, so the stamp matches the log only while the test clock
    // gives its time in UTC.
    const QString stamp = recordedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
    // Holds for both outcomes: a restored intent is withdrawn by its recovery, and a rejected one
    // is cleared as well.
    EXPECT_TRUE(storedIntentBecomes(std::nullopt));
    // The decision comes once the stored intent is read off the GUI thread; the clock moves only after it.
    ASSERT_TRUE(test::waitUntil([&] {
        const QString added = log.added();
        return added.contains(QStringLiteral("woke; restoring intent recorded at "))
            || added.contains(QStringLiteral("woke; a stored intent from "));
    }));
    clock.advance(1s);
    if (c.restored) {
        EXPECT_TRUE(log.added().contains(QStringLiteral("woke; restoring intent recorded at ") + stamp
            + QStringLiteral(" (this process did not see the sleep)")));
        ASSERT_TRUE(test::waitUntil([&] { return harness.services.calls().connects.size() == connectsBefore + 1; }));
    } else {
        EXPECT_TRUE(log.added().contains(
            QStringLiteral("woke; a stored intent from ") + stamp + QStringLiteral(" is too old to act on")));
        EXPECT_EQ(harness.services.calls().connects.size(), connectsBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(Ages, AppModelStoredIntentTest,
    ::testing::Values(StoredIntentCase { "two days", 48h, true }, StoredIntentCase { "exactly three days", 72h, true },
        StoredIntentCase { "four days", 96h, false }, StoredIntentCase { "in the future", -1h, false }),
    [](const ::testing::TestParamInfo<StoredIntentCase>& info) {
        // GoogleTest allows only letters, digits and underscores in these names, so "two days"
        // becomes "two_days". The names must also differ from each other.
        std::string name = info.param.name;
        std::ranges::replace(name, ' ', '_');
        return name;
    });

TEST_F(AppModelSleepTest, sleep_with_the_tunnel_down_keeps_an_earlier_intent_only)
{
    watch.sleep();
    EXPECT_TRUE(
        clientLog.added().contains(QStringLiteral("sleeping; tunnel not connected now (remembered intent: false)")));
    EXPECT_TRUE(storedIntentBecomes(std::nullopt));
    watch.wake();
    EXPECT_TRUE(test::waitUntil([&] {
        return clientLog.added().contains(
            QStringLiteral("woke; the VPN was not connected before sleep, leaving it alone"));
    }));

    // Leaves an intent behind with the tunnel down. The next sleep comes ten minutes later with no
    // wake between; it keeps the intent but moves its time to the present, and makes no second
    // stop, so the count stays at 1.
    sleepConnected();
    clock.advance(10min);
    LogTail second { AppPaths::clientLogFile() };
    watch.sleep();
    EXPECT_TRUE(
        second.added().contains(QStringLiteral("sleeping; tunnel not connected now (remembered intent: true)")));
    EXPECT_TRUE(storedIntentBecomes(clock.now()));
    EXPECT_EQ(harness.services.calls().disconnects, 1);
}

TEST_F(AppModelSleepTest, a_user_disconnect_during_the_tower_wait_ends_the_recovery)
{
    sleepConnected();
    harness.services.edit([](auto& script) { script.towerConnected = false; });
    watch.wake();
    clock.advance(5s);
    harness.model.connection().disconnect();
    ASSERT_TRUE(test::waitUntil([&] { return !harness.model.connection().isDisconnecting(); }));
    // Goes past the 30 second tower limit, so a recovery that was still alive would have acted by
    // now.
    clock.advance(60s);
    EXPECT_TRUE(clientLog.added().contains(
        QStringLiteral("woke; abandoning the recovery — you disconnected while it waited for the tower")));
    EXPECT_TRUE(harness.services.calls().connects.isEmpty());
    EXPECT_FALSE(clock.waiting());
}

// Each wait acts at the event that ends it, not at a later step of the clock.
TEST(AppModelWakeTest, each_wait_ends_at_its_event)
{
    struct Case
    {
        const char* name;
        bool towerUp;
        NEVPNStatus atWake;
        // The event comes while the reconnect is being confirmed.
        bool whileConfirming;
        std::function<void(SleepRig&)> event;
        QString logLine;
        int connects;
    };
    // Only the script changes here, with no status pushed, while the two tunnel events below go
    // through setTunnel and push one.
    const auto opensTower
        = [](SleepRig& rig) { rig.harness.services.edit([](auto& script) { script.towerConnected = true; }); };
    const auto dropsTunnel = [](SleepRig& rig) { rig.setTunnel(NEVPNStatus::disconnected); };
    const auto raisesTunnel = [](SleepRig& rig) { rig.setTunnel(NEVPNStatus::connected); };
    const auto disconnects = [](SleepRig& rig) { rig.harness.model.connection().disconnect(); };
    const std::vector<Case> cases {
        { "the tower opens", false, NEVPNStatus::disconnected, false, opensTower,
            QStringLiteral("woke; reconnecting the tunnel"), 1 },
        { "the tunnel drops while settling", true, NEVPNStatus::connected, false, dropsTunnel,
            QStringLiteral("woke; the tunnel reported connected and then dropped — treating it as down"), 1 },
        { "the tunnel comes up while confirming", true, NEVPNStatus::disconnected, true, raisesTunnel,
            QStringLiteral("woke; reconnect confirmed — the tunnel is up"), 1 },
        { "the person disconnects while waiting for the tower", false, NEVPNStatus::disconnected, false, disconnects,
            QStringLiteral("woke; abandoning the recovery — you disconnected while it waited for the tower"), 0 },
        { "the person disconnects while settling", true, NEVPNStatus::connected, false, disconnects,
            QStringLiteral("woke; abandoning the recovery — you disconnected while it was settling"), 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SleepRig rig(false, c.towerUp);
        ASSERT_NO_FATAL_FAILURE(rig.wakeIntoTheWait(c.atWake, c.whileConfirming));

        // Far below the limits of 15 and 30 seconds, so a line that appears after the event can't
        // come from a wait running out. The check before the event shows that the line wasn't
        // there already.
        rig.clock.advance(200ms);
        EXPECT_FALSE(rig.clientLog.added().contains(c.logLine));
        c.event(rig);
        EXPECT_TRUE(test::waitUntil([&] { return rig.clientLog.added().contains(c.logLine); }))
            << rig.clientLog.added().toStdString();
        ASSERT_TRUE(test::waitUntil([&] { return rig.harness.services.calls().connects.size() == c.connects; }));
        ASSERT_TRUE(test::waitUntil([&] { return !rig.harness.model.connection().isDisconnecting(); }));
        // In rows that expect no reconnect the first count check passes at once; looking again
        // after the disconnect has ended catches one that came in the meantime.
        EXPECT_EQ(rig.harness.services.calls().connects.size(), c.connects);
    }
}

// What a wait hears that does not end it neither ends nor extends it: it gives up exactly at its limit.
TEST(AppModelWakeTest, each_wait_gives_up_at_its_limit)
{
    struct Case
    {
        const char* name;
        bool towerUp;
        NEVPNStatus atWake;
        bool whileConfirming;
        // Has to be more than ten seconds, because the loop spends that much before the status
        // report and takes it off the rest.
        std::chrono::milliseconds limit;
        // Reported ten seconds into the wait.
        NEVPNStatus meanwhile;
        QString logLine;
    };
    const std::vector<Case> cases {
        { "the tower", false, NEVPNStatus::disconnected, false, 30s, NEVPNStatus::disconnected,
            QStringLiteral("woke; forcing disconnect — the control tower is unreachable") },
        { "settling", true, NEVPNStatus::connected, false, 15s, NEVPNStatus::reasserting,
            QStringLiteral("woke; not reconnecting — the tunnel survived sleep (intent kept)") },
        { "the confirmation", true, NEVPNStatus::disconnected, true, 15s, NEVPNStatus::connecting,
            QStringLiteral("woke; reconnect was accepted but the tunnel did not come up") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SleepRig rig(false, c.towerUp);
        ASSERT_NO_FATAL_FAILURE(rig.wakeIntoTheWait(c.atWake, c.whileConfirming));
        // Looks in both logs because the unconfirmed reconnect is written to the error log and the
        // other two lines to the client log.
        const auto logged = [&] { return (rig.clientLog.added() + rig.errorLog.added()).contains(c.logLine); };

        rig.clock.advance(10s);
        rig.setTunnel(c.meanwhile);
        // Stops one millisecond short of the limit: for the tower 10s + 19.999s = 29.999s, for the
        // other two 14.999s. The last millisecond then has to end the wait, which fails if the
        // report at ten seconds had started it anew.
        rig.clock.advance(c.limit - 10s - 1ms);
        EXPECT_FALSE(logged());
        rig.clock.advance(1ms);
        EXPECT_TRUE(test::waitUntil(logged)) << rig.clientLog.added().toStdString();
        EXPECT_FALSE(rig.clock.waiting());
    }
}

TEST_F(AppModelSleepTest, waits_whose_condition_already_holds_end_at_once)
{
    // The tower is up at wake, and the tunnel is up before the reconnect's answer arrives.
    sleepConnected();
    watch.wake();
    // No event is pushed and the clock never moves in this test, so the confirmation can end only
    // by asking for the present status.
    harness.services.edit([](auto& script) { script.tunnelStatus = NEVPNStatus::connected; });
    ASSERT_TRUE(test::waitUntil(
        [&] { return clientLog.added().contains(QStringLiteral("woke; reconnect confirmed — the tunnel is up")); }));
    EXPECT_EQ(harness.services.calls().connects.size(), 1);
    EXPECT_FALSE(clock.waiting());
}

// A run that ended leaves nothing due and nothing subscribed: the next sleep and wake meet none of it.
TEST_F(AppModelSleepTest, a_finished_run_leaves_nothing_behind_for_the_next_sleep)
{
    const QString reconnected = QStringLiteral("Your computer woke from sleep and the VPN reconnected.");
    const auto successes = [&] {
        const TestsOwnReads own;
        const auto records = NotificationStore::shared().all();
        return std::ranges::count_if(
            records, [&](const NotificationRecord& record) { return record.message == reconnected; });
    };
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        LogTail log { AppPaths::clientLogFile() };
        // Each run passes through all three waits: the tower opens, the tunnel that claimed to be up drops,
        // and the reconnected tunnel comes up.
        harness.services.edit([](auto& script) { script.towerConnected = false; });
        // The tunnel claims to be connected at wake, which is what sends the run into the settling
        // wait once the tower is open.
        sleepConnected(NEVPNStatus::connected);
        watch.wake();
        clock.advance(200ms);
        harness.services.edit([](auto& script) { script.towerConnected = true; });
        clock.advance(200ms);
        setTunnel(NEVPNStatus::disconnected);
        // The harness counts over both runs, so the expected number is that of the run; the log
        // tail above is new for each run and its count starts again.
        ASSERT_TRUE(test::waitUntil([&] { return harness.services.calls().connects.size() == run; }));
        ASSERT_TRUE(test::waitUntil([&] { return clock.waiting(); }));
        clock.advance(200ms);
        setTunnel(NEVPNStatus::connected);
        EXPECT_TRUE(test::waitUntil([&] { return successes() == run; }));
        EXPECT_FALSE(clock.waiting());

        clock.advance(1min);
        // The three lines are the drop while settling, the reconnect and its confirmation. The
        // minute before this is longer than any of the waits, so a timer left over would have
        // added a fourth line or an error.
        EXPECT_EQ(log.added().count(QStringLiteral("woke;")), 3) << log.added().toStdString();
        EXPECT_FALSE(errorLog.added().contains(QStringLiteral("woke;")));
    }
}

// A second wake while the first still waits starts a run of its own; the first to act reconnects, and the other
// finds the intent already taken.
TEST_F(AppModelSleepTest, a_second_wake_during_a_recovery_runs_beside_it_and_one_reconnects)
{
    harness.services.edit([](auto& script) { script.towerConnected = false; });
    sleepConnected();
    watch.wake();
    clock.advance(5s);
    watch.sleep();
    clock.advance(10s);
    watch.wake();
    clock.advance(200ms);

    // By now 15.2 seconds have passed since the first wake and 0.2 since the second, so both runs
    // are still within the 30 second tower limit and hear the tower open.
    harness.services.edit([](auto& script) { script.towerConnected = true; });
    ASSERT_TRUE(test::waitUntil([&] { return harness.services.calls().connects.size() == 1; }));
    ASSERT_TRUE(
        test::waitUntil([&] { return clientLog.added().count(QStringLiteral("woke; abandoning the recovery")) == 1; }));
    EXPECT_EQ(clientLog.added().count(QStringLiteral("woke; reconnecting the tunnel")), 1)
        << clientLog.added().toStdString();
    // Long enough for either run's tower limit to pass; the loser must neither reconnect nor force
    // the tunnel down that the winner asked for.
    clock.advance(1min);
    EXPECT_EQ(harness.services.calls().connects.size(), 1);
    EXPECT_FALSE(clientLog.added().contains(QStringLiteral("forcing disconnect")));
}

TEST_F(AppModelSleepTest, a_reconnect_that_never_comes_up_is_reported_after_fifteen_seconds)
{
    sleepConnected();
    watch.wake();
    ASSERT_TRUE(test::waitUntil([&] { return clock.waiting(); }));
    // The script accepts the reconnect but never raises the tunnel, so only the clock can end the
    // wait: nothing at 14 seconds, the error at 15.
    clock.advance(14s);
    EXPECT_FALSE(errorLog.added().contains(QStringLiteral("woke; reconnect was accepted")));
    clock.advance(1s);
    EXPECT_TRUE(
        errorLog.added().contains(QStringLiteral("woke; reconnect was accepted but the tunnel did not come up")));
    const auto notified = newestNotification();
    ASSERT_TRUE(notified);
    EXPECT_EQ(notified->message,
        QStringLiteral("The VPN did not come back after your computer woke up. Connect again to retry."));
}

TEST_F(AppModelSleepTest, a_refused_reconnect_is_reported)
{
    // The refusal is an answer to the connect call itself, so it is reported without the
    // confirmation wait and the clock needn't move.
    harness.services.edit([](auto& script) {
        script.connectResult = std::unexpected(BackendConnectError { BackendConnectError::Code::connectFailed,
            ConnectError { ConnectError::Code::helperUnavailable, QStringLiteral("no helper") } });
    });
    sleepConnected();
    watch.wake();
    ASSERT_TRUE(test::waitUntil([&] { return errorLog.added().contains(QStringLiteral("woke; reconnect failed: ")); }));
    const auto notified = newestNotification();
    ASSERT_TRUE(notified);
    // Only the fixed opening is compared, as the text after the colon depends on the error.
    EXPECT_TRUE(
        notified->message.startsWith(QStringLiteral("The VPN could not reconnect after your computer woke up: ")));
}

} // namespace
} // namespace zarvo
