/*
 * Drives an AppModel through start-up, reconciliation with the tunnel, session time and tunnel
 * status changes, against a scripted back end. A test edits the script before the step that reads
 * it, lets the model act, then waits for a signal or a condition, since the back end's blocking
 * calls are made on worker threads. The expectations compare the model's own state with the calls
 * the back end counted. Where a stop is held open, the test lets it finish and waits for that
 * before it ends.
 */
#include "GuiThreadReads.h"
#include "ModelHarness.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/NotificationStore.h"
#include "ZarvoFoundation/Files.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using test::ModelHarness;
using Names = std::set<std::string>;

// Returns once the state read from the status records is set.
void reconcileAndWait(ModelHarness& harness)
{
    bool done = false;
    // The callback writes to a local through a reference, so the wait below also keeps that local
    // alive until the callback has run.
    harness.model.connection().reconcileFromCheckLogs([&done] { done = true; });
    ASSERT_TRUE(test::waitUntil([&done] { return done; }));
}

void runStartup(ModelHarness& harness)
{
    // Attached before start-up begins, so that a signal sent early is counted too.
    QSignalSpy finished(&harness.model, &AppModel::startupFinished);
    harness.model.runStartup();
    ASSERT_TRUE(test::waitForSignals(finished));
}

TEST(AppModelStartupTest, without_an_account_start_up_ends_at_the_gate_without_waiting)
{
    ModelHarness harness;
    // The payload holds no account, so even a tower that is down must not make start-up wait.
    harness.services.edit([](auto& script) { script.towerConnected = false; });
    harness.record();
    harness.model.runStartup();
    // The boot screen shows while the back end starts, never the gate of someone who has an account.
    EXPECT_EQ(harness.model.route(), AppRoute::boot());
    EXPECT_TRUE(harness.model.isStartingUp());
    // The spy can come after the call because start-up was just seen to be still running: its end
    // can only arrive once the wait lets the event loop turn.
    QSignalSpy finished(&harness.model, &AppModel::startupFinished);
    ASSERT_TRUE(test::waitForSignals(finished));
    EXPECT_EQ(harness.model.route(), AppRoute::accounts());
    EXPECT_FALSE(harness.model.isStartingUp());
    // Zero changes shows more than a final false would: the flag was not even raised for a moment.
    EXPECT_EQ(harness.changes("isWaitingForTower"), 0);
}

TEST(AppModelStartupTest, with_an_account_start_up_waits_for_the_tower_then_shows_the_network_page)
{
    for (const bool towerComes : { true, false }) {
        SCOPED_TRACE(towerComes ? "the handshake comes" : "the server is unreachable");
        ModelHarness harness;
        harness.services.edit([](auto& script) {
            script.towerConnected = false;
            script.payload.activeAccount = test::account(QStringLiteral("a@acme"));
        });
        harness.record();
        // The handshake at 60 ms falls inside the harness's limit of 240 ms, so this case ends by
        // the tower coming up. The other case has no timer and ends when the limit runs out.
        if (towerComes)
            QTimer::singleShot(60, [&] { harness.services.edit([](auto& script) { script.towerConnected = true; }); });
        runStartup(harness);
        // One change raises the flag and one lowers it, whether the handshake came or the limit
        // passed.
        EXPECT_EQ(harness.changes("isWaitingForTower"), 2);
        EXPECT_FALSE(harness.model.tower().isWaitingForTower());
        EXPECT_EQ(harness.model.tower().towerConnected(), towerComes);
        // An unreachable server still leads to the network page, because having an account decides
        // the route and the tower only delays it.
        EXPECT_EQ(harness.model.route(), AppRoute::app(AppPage::network));
        EXPECT_EQ(harness.services.calls().bootstraps, 1);
    }
}

TEST(AppModelStartupTest, a_payload_without_an_account_leaves_the_pages_but_not_the_boot_screen)
{
    ModelHarness harness;
    harness.services.edit([](auto& script) { script.payload.activeAccount = test::account(QStringLiteral("a@acme")); });
    harness.loadStartupPayload();
    // A page is kept only with an active account, so the first payload has to be applied before
    // this route is set.
    harness.model.setRoute(AppRoute::app(AppPage::profile));
    harness.services.edit([](auto& script) { script.payload.activeAccount.reset(); });
    harness.loadStartupPayload();
    EXPECT_EQ(harness.model.route(), AppRoute::accounts());

    // The same payload without an account is applied again, this time from the boot screen, which
    // has to stay.
    harness.model.setRoute(AppRoute::boot());
    harness.loadStartupPayload();
    EXPECT_EQ(harness.model.route(), AppRoute::boot());
}

TEST(AppModelStartupTest, the_payload_brings_the_newest_hundred_notifications)
{
    // One JSON record goes on each line, oldest first. 105 lines are more than the model loads, so
    // the earliest ones must be left out while n105, the last line, heads the list.
    QByteArray log;
    for (int number = 1; number <= 105; ++number)
        log += NotificationRecord { number, Severity::info, QStringLiteral("n%1").arg(number), QString() }.toJsonLine()
            + '\n';
    {
        // The block ends the guard before the harness is built, so it covers only the test's own
        // write.
        const test::TestsOwnReads own;
        ASSERT_TRUE(Files::writeBytes(log, AppPaths::notificationsFile()));
    }
    ModelHarness harness;
    harness.loadStartupPayload();
    ASSERT_EQ(harness.model.notifications().notifications().size(), NotificationsViewModel::loadedNotifications);
    EXPECT_EQ(harness.model.notifications().notifications().first().message, QStringLiteral("n105"));
}

TEST(AppModelStartupTest, reconciling_follows_the_tunnel_and_the_last_status)
{
    struct Case
    {
        const char* name;
        NEVPNStatus tunnel;
        QList<VPNStatusRecord> records;
        ConnectionState state;
        // No value means that no issue may be shown.
        std::optional<QString> issue;
    };
    // The cases differ only in the last two fields, the status word and its message, so the first
    // four stay at their defaults.
    const VPNStatusRecord failed { {}, {}, {}, {}, QStringLiteral("ERROR_AUTH"), QStringLiteral("Wrong password.") };
    const VPNStatusRecord fine { {}, {}, {}, {}, QStringLiteral("CONNECTED"), std::nullopt };
    // The last record counts only while the tunnel is down. The same failed record gives an error
    // with its message when disconnected, but is passed over when the tunnel is reasserting or
    // connected.
    const std::vector<Case> cases {
        { "down after a failure", NEVPNStatus::disconnected, { failed }, ConnectionState::error,
            QStringLiteral("Wrong password.") },
        { "down after a session", NEVPNStatus::disconnected, { fine }, ConnectionState::disconnected, std::nullopt },
        { "nothing known", NEVPNStatus::invalid, {}, ConnectionState::disconnected, std::nullopt },
        { "coming up", NEVPNStatus::reasserting, { failed }, ConnectionState::connecting, std::nullopt },
        { "up", NEVPNStatus::connected, { failed }, ConnectionState::connected, std::nullopt },
    };
    for (const Case& reconcile : cases) {
        SCOPED_TRACE(reconcile.name);
        ModelHarness harness;
        harness.services.edit([&](auto& script) {
            script.tunnelStatus = reconcile.tunnel;
            script.checkLogs = reconcile.records;
        });
        reconcileAndWait(harness);
        EXPECT_EQ(harness.model.connection().connectionState(), reconcile.state);
        EXPECT_EQ(harness.model.connection().connectionIssue(), reconcile.issue);
    }
}

TEST(AppModelStartupTest, a_connected_tunnel_is_adopted_once_and_not_while_a_disconnect_is_pending)
{
    ModelHarness harness;
    harness.services.edit([](auto& script) {
        script.tunnelStatus = NEVPNStatus::connected;
        script.connectionData = { { QStringLiteral("Server"), QStringLiteral("vpn.acme") } };
    });
    reconcileAndWait(harness);
    // The connection details are read after the reconcile has reported back, so they need a wait
    // of their own.
    ASSERT_TRUE(test::waitUntil([&] { return !harness.model.session().connectionData().isEmpty(); }));
    // Details without a session time show none.
    EXPECT_EQ(harness.model.session().sessionDuration(), QStringLiteral("00:00:00"));
    reconcileAndWait(harness);
    // Without events of its own, deliver still publishes two markers and waits for each, so what
    // the second reconcile published has been applied before the reads are counted.
    harness.deliver({});
    EXPECT_EQ(harness.services.calls().connectionDataReads, 1);

    harness.services.holdDisconnect();
    harness.model.connection().disconnect();
    // Moves the state off connected while the stop is held. If the reconcile adopted the tunnel
    // now, the state would have to change and the recording would show it.
    harness.deliver({ AppEvents::vpnStatus { VPNRuntimeStatus::error } });
    harness.record();
    reconcileAndWait(harness);
    EXPECT_EQ(harness.changed(), Names {});
    // The worker thread is still blocked in the stop, so it is let go and waited for before the
    // harness is destroyed.
    harness.services.releaseDisconnect();
    ASSERT_TRUE(test::waitUntil([&] { return !harness.model.connection().isDisconnecting(); }));
}

TEST(AppModelStartupTest, session_time_follows_the_clock_from_the_session_start_while_shown)
{
    // Declared before the harness so that it is destroyed after it, and the model never runs
    // without the clock the test set.
    test::MovableClock clock;
    ModelHarness harness;
    harness.model.session().setSessionTimeShown(true);
    harness.deliver({ AppEvents::vpnStatus { VPNRuntimeStatus::connected },
        AppEvents::vpnSession { clock.sessionConnectedFor(std::chrono::seconds(7)) } });
    EXPECT_EQ(harness.model.session().sessionDuration(), QStringLiteral("00:00:07"));
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(
        test::waitUntil([&] { return harness.model.session().sessionDuration() == QStringLiteral("00:00:08"); }));
    // Shown again after a while away, it shows the time at once.
    harness.model.session().setSessionTimeShown(false);
    // The session stood at 8 seconds, so two more minutes make 128 seconds, shown as 00:02:08.
    clock.advance(std::chrono::minutes(2));
    harness.model.session().setSessionTimeShown(true);
    EXPECT_EQ(harness.model.session().sessionDuration(), QStringLiteral("00:02:08"));
    harness.model.session().setSessionTimeShown(false);
}

TEST(AppModelStartupTest, the_tower_watch_follows_the_handshake)
{
    ModelHarness harness;
    harness.services.edit([](auto& script) { script.towerConnected = false; });
    harness.model.tower().startTowerWatch();
    EXPECT_FALSE(harness.model.tower().towerConnected());
    // This change from down to up also calls the tower observer, if one is registered, on this
    // thread.
    harness.services.edit([](auto& script) { script.towerConnected = true; });
    EXPECT_TRUE(test::waitUntil([&] { return harness.model.tower().towerConnected(); }));
}

TEST(AppModelTunnelStatusTest, the_tunnels_status_moves_the_state_and_the_relay)
{
    struct Step
    {
        const char* name;
        VPNRuntimeStatus before;
        bool pending;
        NEVPNStatus status;
        ConnectionState after;
        int relayStarts;
        // Both counts start from zero with each step's harness and include the event that sets the
        // earlier state. Connected followed by reasserting expects no start, so that event alone
        // does not start the relay.
        int relayStops;
    };
    const std::vector<Step> steps {
        { "down while failed keeps the failure", VPNRuntimeStatus::error, false, NEVPNStatus::disconnected,
            ConnectionState::error, 0, 1 },
        { "down", VPNRuntimeStatus::connected, false, NEVPNStatus::invalid, ConnectionState::disconnected, 0, 1 },
        { "up while a disconnect is pending", VPNRuntimeStatus::error, true, NEVPNStatus::connected,
            ConnectionState::error, 0, 0 },
        { "reasserting", VPNRuntimeStatus::connected, false, NEVPNStatus::reasserting, ConnectionState::connecting, 0,
            0 },
        { "up", VPNRuntimeStatus::connecting, false, NEVPNStatus::connected, ConnectionState::connected, 1, 0 },
        { "disconnecting", VPNRuntimeStatus::connected, false, NEVPNStatus::disconnecting, ConnectionState::connected,
            0, 0 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ModelHarness harness;
        harness.deliver({ AppEvents::vpnStatus { step.before } });
        if (step.pending) {
            // The hold has to be set before the disconnect is asked for, or the stop could finish
            // before the status is pushed.
            harness.services.holdDisconnect();
            harness.model.connection().disconnect();
        }
        // This calls the model's observer directly on this thread, so the state and the counts can
        // be checked without waiting.
        harness.services.pushTunnelStatus(step.status);
        EXPECT_EQ(harness.model.connection().connectionState(), step.after);
        EXPECT_EQ(harness.services.calls().relayStarts, step.relayStarts);
        EXPECT_EQ(harness.services.calls().relayStops, step.relayStops);
        if (step.pending) {
            harness.services.releaseDisconnect();
            ASSERT_TRUE(test::waitUntil([&] { return !harness.model.connection().isDisconnecting(); }));
        }
    }
}

TEST(AppModelTunnelStatusTest, a_tunnel_left_up_by_an_earlier_run_shows_as_connected_at_once)
{
    // The harness builds its model in its constructor, before a test can script anything, so the
    // services are set up on their own here and the tunnel is already up when the model first
    // looks.
    test::FakeAppServices services;
    services.edit([](auto& script) { script.tunnelStatus = NEVPNStatus::connected; });
    AppModel model(services);
    EXPECT_EQ(model.connection().connectionState(), ConnectionState::connected);
    // Showing the tunnel as connected is separate from starting the relay, which construction
    // alone must not do.
    EXPECT_EQ(services.calls().relayStarts, 0);
}

} // namespace
} // namespace zarvo
