// Runs on a private bus standing in for the system bus, with python3-dbusmock's logind (with-logind.sh).
#include "ZarvoPlatform/LogindSleepWatch.h"
#include "GuiThreadReads.h"
#include "ModelHarness.h"
#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/Core/Preferences.h"

#include <QDBusArgument>
#include <QDBusMessage>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

const QString service = QStringLiteral("org.freedesktop.login1");
const QString path = QStringLiteral("/org/freedesktop/login1");

// The parts of a logind lock entry that the tests compare; the reason, user and process are read
// and dropped.
struct Inhibitor
{
    QString what;
    QString who;
    QString mode;
};

// The locks logind holds now.
QList<Inhibitor> inhibitors()
{
    const QDBusMessage reply = QDBusConnection::systemBus().call(QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("ListInhibitors")));
    QList<Inhibitor> held;
    // An error reply gives an empty list, the same as when no lock is held.
    if (reply.type() != QDBusMessage::ReplyMessage)
        return held;
    const auto list = reply.arguments().at(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        Inhibitor lock;
        QString why;
        uint uid = 0;
        uint pid = 0;
        list.beginStructure();
        // The values have to be taken in the order of the reply's structure, so the unneeded ones
        // are read as well to reach mode and to finish the entry.
        list >> lock.what >> lock.who >> why >> lock.mode >> uid >> pid;
        list.endStructure();
        held.append(lock);
    }
    list.endArray();
    return held;
}

// Asks the mock to send logind's signal, so nothing really sleeps. True announces the sleep and
// false the wake.
void prepareForSleep(bool start)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("EmitSignal"));
    // The "b" is the D-Bus signature of the signal's single boolean argument.
    call.setArguments({ QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
        QStringLiteral("b"), QVariantList { start } });
    const QDBusMessage reply = QDBusConnection::systemBus().call(call);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

TEST(LogindSleepWatchTest, takes_a_delay_lock_reports_sleep_and_wake_and_lets_the_lock_go)
{
    LogindSleepWatch watch;
    ASSERT_TRUE(watch.start());
    int sleeps = 0;
    int wakes = 0;
    watch.setHandlers([&] { ++sleeps; }, [&] { ++wakes; });

    // Two holds in a row must end in one lock, which the size of the list below confirms.
    watch.holdSleep();
    watch.holdSleep();
    // The lock is granted by a later answer from logind, so holdsSleep() is waited for and not
    // expected at once.
    ASSERT_TRUE(test::waitUntil([&] { return watch.holdsSleep(); }));
    const QList<Inhibitor> held = inhibitors();
    ASSERT_EQ(held.size(), 1);
    EXPECT_EQ(held.first().what, QStringLiteral("sleep"));
    EXPECT_EQ(held.first().who, QStringLiteral("Zarvo Client"));
    EXPECT_EQ(held.first().mode, QStringLiteral("delay"));

    prepareForSleep(true);
    ASSERT_TRUE(test::waitUntil([&] { return sleeps == 1; }));
    EXPECT_EQ(wakes, 0);
    watch.releaseSleep();
    // Logind notices the release in its own time, so the list is asked for again until it is
    // empty.
    ASSERT_TRUE(test::waitUntil([&] { return inhibitors().isEmpty(); }));

    prepareForSleep(false);
    ASSERT_TRUE(test::waitUntil([&] { return wakes == 1; }));
    EXPECT_EQ(sleeps, 1);
}

TEST(LogindSleepWatchTest, a_hold_released_before_logind_answers_leaves_no_lock)
{
    LogindSleepWatch released;
    ASSERT_TRUE(released.start());
    released.holdSleep();
    // No event loop runs between the two calls, so the answer to the hold is handled only after
    // the release.
    released.releaseSleep();
    // Logind answers in order on the one bus connection: once the later hold is granted, the earlier
    // answer has been dealt with.
    LogindSleepWatch later;
    later.holdSleep();
    ASSERT_TRUE(test::waitUntil([&] { return later.holdsSleep(); }));
    EXPECT_FALSE(released.holdsSleep());
    // The one lock left belongs to the later watch; a second would be the one the earlier watch
    // should have dropped.
    ASSERT_TRUE(test::waitUntil([&] { return inhibitors().size() == 1; }));
    later.releaseSleep();
    ASSERT_TRUE(test::waitUntil([&] { return inhibitors().isEmpty(); }));
}

TEST(LogindSleepWatchTest, the_model_stops_the_tunnel_for_sleep_keeping_the_intent_and_reconnects_on_wake)
{
    std::optional<AccountRecord> account;
    {
        const test::TestsOwnReads own;
        // An account that is already active is used as it is, so one is saved only when there is
        // none.
        if (!Accounts::active()) {
            ASSERT_TRUE(
                Accounts::save(QStringLiteral("user@example.com"), QStringLiteral("acme"), QStringLiteral("device-1"),
                    QStringLiteral("wss://127.0.0.1:1/api/v1/client/ws/device-1"), std::nullopt));
        }
        account = Accounts::active();
        // Cleared first, so that a recorded intent found later can only come from this test's
        // sleep.
        Preferences::setSleepIntentRecordedAt(std::nullopt);
    }
    LogindSleepWatch watch; // outlives the model
    ASSERT_TRUE(watch.start());
    test::ModelHarness harness;
    harness.services.edit([&](auto& script) {
        script.payload.activeAccount = account;
        script.payload.selectedProfile = test::profileAt(QStringLiteral("/p/office.ovpn"));
        script.tunnelStatus = NEVPNStatus::connected;
    });
    harness.loadStartupPayload();
    harness.model.observeSleepAndWake(watch);
    // The model takes the sleep lock once it sees a connected tunnel, which the wait for one
    // inhibitor shows.
    harness.services.pushTunnelStatus(NEVPNStatus::connected);
    ASSERT_TRUE(test::waitUntil([&] { return inhibitors().size() == 1; }));

    // Set before the signal, so that the stop is still running when the lock is checked.
    harness.services.holdDisconnect();
    prepareForSleep(true);
    ASSERT_TRUE(test::waitUntil([&] { return harness.services.calls().disconnects == 1; }));
    // Logind waits for the lock while the tunnel stops.
    EXPECT_EQ(inhibitors().size(), 1);
    // The tunnel is scripted as down before the stop returns, so a status read after it agrees
    // with a finished stop.
    harness.services.edit([](auto& script) { script.tunnelStatus = NEVPNStatus::disconnected; });
    harness.services.releaseDisconnect();
    // The lock goes only after the stop has finished, and that is what lets the machine sleep.
    ASSERT_TRUE(test::waitUntil([&] { return inhibitors().isEmpty(); }));
    {
        const test::TestsOwnReads own;
        // The stop for sleep must leave the intent recorded, unlike a tunnel that the user no
        // longer wants.
        EXPECT_TRUE(Preferences::sleepIntentRecordedAt().has_value());
    }

    prepareForSleep(false);
    // The wake leads to exactly one connect, with no request from the test itself.
    ASSERT_TRUE(test::waitUntil([&] { return harness.services.calls().connects.size() == 1; }));
}

} // namespace
} // namespace zarvo
