/*
 * Drives the app's model through the actions its pages offer and checks the outcome against
 * scripted services. A test sets the script, loads a startup payload or delivers events, calls an
 * action, and compares the model's state with the calls the services recorded. Actions finish
 * later, so most results are waited for, often until a busy flag drops; a check made right after a
 * call states what must hold at once. Holding the disconnect keeps an action half done while the
 * test tries something else.
 */
#include "GuiThreadReads.h"
#include "ModelHarness.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/NotificationStore.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/Core/VPNSession.h"

#include <QDir>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using test::ModelHarness;
using Names = std::set<std::string>;

// Expected word for word in two cases: as the account error and the connection issue when a switch
// is stopped, and as the refusal of an enrolment.
const QString stillDisconnecting
    = QStringLiteral("The VPN is still disconnecting. The account or gateway was not changed.");

// Makes `active` the sole account and loads the payload into the model. Without a profile it
// clears one set earlier, since the optional is assigned as it is. The script's other settings
// stay, so a test may call this again halfway through to change the account under a running
// action.
void activate(ModelHarness& harness, const AccountRecord& active, std::optional<ProfileRecord> profile = {})
{
    harness.services.edit([&](auto& script) {
        script.payload.activeAccount = active;
        script.payload.accounts = { active };
        script.payload.selectedProfile = profile;
        script.payload.isLibOQSAvailable = true;
    });
    harness.loadStartupPayload();
}

// The tests compare with description() of the same error, so the wording is not repeated in them.
BackendConnectError runtimeError(ConnectError::Code code)
{
    return { BackendConnectError::Code::connectFailed, ConnectError { code, QStringLiteral("no helper") } };
}

TEST(AppModelConnectTest, connect_does_nothing_while_another_action_runs)
{
    // The actions that must block a connect. Each one stops the tunnel first, and that is the
    // point where it can be held.
    struct Busy
    {
        const char* name;
        std::function<void(ModelHarness&)> start;
    };
    const std::vector<Busy> busy {
        { "a disconnect", [](ModelHarness& harness) { harness.model.connection().disconnect(); } },
        { "a gateway change",
            [](ModelHarness& harness) { harness.model.identity().selectGateway(QStringLiteral("east")); } },
        { "an account switch",
            [](ModelHarness& harness) {
                harness.model.accounts().selectAccount(test::account(QStringLiteral("b@acme")));
            } },
    };
    for (const Busy& action : busy) {
        SCOPED_TRACE(action.name);
        ModelHarness harness;
        activate(harness, test::account(QStringLiteral("a@acme")), test::profileAt(QStringLiteral("/p/office.ovpn")));
        // The tunnel is reported as up so that the gateway change and the account switch have
        // something to disconnect. The hold must come before the action starts, or the disconnect
        // could finish before connect() is tried.
        harness.services.edit([](auto& script) { script.tunnelStatus = NEVPNStatus::connected; });
        harness.services.holdDisconnect();
        action.start(harness);
        // From here on the action is known to be under way inside the services, not merely asked
        // for.
        ASSERT_TRUE(test::waitUntil([&] { return harness.services.calls().disconnects == 1; }));

        // Recording starts after the action's own changes, so an empty set means that connect()
        // altered nothing.
        harness.record();
        harness.model.connection().connect();
        EXPECT_EQ(harness.changed(), Names {});
        // The action is let finish before the connects are counted: a connect that had been put
        // off until the disconnect ended would have a chance to show up here.
        harness.services.releaseDisconnect();
        ASSERT_TRUE(test::waitUntil([&] { return !harness.model.connection().isDisconnecting(); }));
        EXPECT_TRUE(harness.services.calls().connects.isEmpty());
    }
}

TEST(AppModelConnectTest, a_revoked_account_is_refused_without_asking_the_back_end)
{
    ModelHarness harness;
    AccountRecord revoked = test::account(QStringLiteral("a@acme"));
    revoked.revoked = true;
    activate(harness, revoked, test::profileAt(QStringLiteral("/p/office.ovpn")));
    harness.model.connection().connect();
    // Read without waiting: the refusal is decided in the model before connect() returns.
    EXPECT_EQ(harness.model.connection().connectionState(), ConnectionState::error);
    EXPECT_EQ(harness.model.connection().connectionIssue(), QStringLiteral("VPN access revoked by TAVEX."));
    EXPECT_TRUE(harness.services.calls().connects.isEmpty());
}

TEST(AppModelConnectTest, without_a_profile_the_network_page_is_told_to_choose_one)
{
    ModelHarness harness;
    activate(harness, test::account(QStringLiteral("a@acme")));
    harness.model.connection().connect();
    EXPECT_EQ(harness.model.connection().connectionIssue(), QStringLiteral("Choose a profile before connecting."));
    // A profile not yet chosen is no failure, so the state stays disconnected while the issue
    // carries the hint. Compare the revoked account above, which ends in the error state.
    EXPECT_EQ(harness.model.connection().connectionState(), ConnectionState::disconnected);
}

TEST(AppModelConnectTest, a_profile_that_needs_a_code_only_asks_for_it)
{
    ModelHarness harness;
    activate(harness, test::account(QStringLiteral("a@acme")), test::profileAt(QStringLiteral("/p/mfa.ovpn"), true));
    harness.record();
    harness.model.connection().connect();
    // The set is compared whole: asking for the code must not touch the connection's state or its
    // issue.
    EXPECT_EQ(harness.changed(), Names { "mfaPromptProfile" });

    // The second call hands over the prompted profile together with the code. The recorded pair's
    // second part is that code, which shows that it reached the services unchanged.
    harness.model.connection().connect(*harness.model.accounts().mfaPromptProfile(), QStringLiteral("123456"));
    ASSERT_TRUE(test::waitUntil([&] { return harness.services.calls().connects.size() == 1; }));
    EXPECT_EQ(harness.services.calls().connects.first().second, QStringLiteral("123456"));
}

TEST(AppModelConnectTest, only_an_approval_failure_offers_the_settings_link)
{
    ModelHarness harness;
    activate(harness, test::account(QStringLiteral("a@acme")), test::profileAt(QStringLiteral("/p/office.ovpn")));
    // Four attempts run on one model, so each starts from what the last one left: an approval
    // failure sets the link, another failure removes it, a second approval failure brings it back,
    // and a success removes it again.
    harness.services.edit([](auto& script) {
        script.connectResult = std::unexpected(runtimeError(ConnectError::Code::systemExtensionNeedsApproval));
    });
    harness.model.connection().connect();
    ASSERT_TRUE(test::waitUntil([&] { return harness.model.connection().connectionIssueSettingsURL().has_value(); }));
    EXPECT_EQ(harness.model.connection().connectionState(), ConnectionState::error);
    EXPECT_EQ(harness.model.connection().connectionIssue(),
        runtimeError(ConnectError::Code::systemExtensionNeedsApproval).description());

    harness.services.edit([](auto& script) {
        script.connectResult = std::unexpected(runtimeError(ConnectError::Code::helperUnavailable));
    });
    harness.model.connection().connect();
    // The link's disappearance marks the end of the second attempt. The state would not do, as it
    // was already an error after the first.
    ASSERT_TRUE(test::waitUntil([&] { return !harness.model.connection().connectionIssueSettingsURL(); }));
    EXPECT_EQ(harness.model.connection().connectionIssue(),
        runtimeError(ConnectError::Code::helperUnavailable).description());

    // Brings the link back, so that the success below has something to clear.
    harness.services.edit([](auto& script) {
        script.connectResult = std::unexpected(runtimeError(ConnectError::Code::systemExtensionNeedsApproval));
    });
    harness.model.connection().connect();
    ASSERT_TRUE(test::waitUntil([&] { return harness.model.connection().connectionIssueSettingsURL().has_value(); }));
    harness.services.edit([](auto& script) { script.connectResult = {}; });
    harness.model.connection().connect();
    ASSERT_TRUE(test::waitUntil([&] { return !harness.model.connection().connectionIssueSettingsURL(); }));
    // The services accepting the connect is not yet a connection. No event of a running tunnel is
    // delivered here, so the state rests at connecting.
    EXPECT_EQ(harness.model.connection().connectionState(), ConnectionState::connecting);
    EXPECT_TRUE(harness.model.connection().connectionIssue().has_value());
}

TEST(AppModelDisconnectTest, a_second_tap_starts_nothing_and_a_stop_in_time_forgets_the_session)
{
    ModelHarness harness;
    {
        // The stored intent is set by the test itself, so that there is one for the disconnect to
        // withdraw.
        const test::TestsOwnReads own;
        Preferences::setSleepIntentRecordedAt(QDateTime::currentDateTimeUtc());
    }
    harness.deliver({ AppEvents::vpnStatus { VPNRuntimeStatus::connected } });
    // Held so that the second tap falls while the first disconnect is still running.
    harness.services.holdDisconnect();
    harness.model.connection().disconnect();
    harness.model.connection().disconnect();
    EXPECT_TRUE(harness.model.connection().isDisconnecting());
    // The tap withdraws the intent a sleep stored.
    EXPECT_TRUE(test::waitUntil([] {
        const test::TestsOwnReads own;
        return !Preferences::sleepIntentRecordedAt();
    }));
    harness.services.releaseDisconnect();
    ASSERT_TRUE(test::waitUntil([&] { return !harness.model.connection().isDisconnecting(); }));
    // Two taps, one call. The duration below must be back at zero as well, not stopped at its last
    // value.
    EXPECT_EQ(harness.services.calls().disconnects, 1);
    EXPECT_EQ(harness.model.connection().connectionState(), ConnectionState::disconnected);
    EXPECT_EQ(harness.model.session().sessionDuration(), QStringLiteral("00:00:00"));
}

TEST(AppModelDisconnectTest, a_stop_that_does_not_finish_leaves_an_error_the_user_can_act_on)
{
    ModelHarness harness;
    // The services answer that the tunnel did not stop. The action still ends, so the busy flag
    // must drop, or the user could not try again.
    harness.services.edit([](auto& script) { script.disconnectResult = false; });
    harness.model.connection().disconnect();
    ASSERT_TRUE(test::waitUntil([&] { return !harness.model.connection().isDisconnecting(); }));
    EXPECT_EQ(harness.model.connection().connectionState(), ConnectionState::error);
    EXPECT_EQ(harness.model.connection().connectionIssue(),
        QStringLiteral(
            "The previous VPN session did not finish disconnecting. Try Force Disconnect before reconnecting."));
}

TEST(AppModelDisconnectTest, a_waiting_caller_learns_the_outcome_and_one_during_another_disconnect_is_refused)
{
    for (const bool stops : { true, false }) {
        SCOPED_TRACE(stops);
        ModelHarness harness;
        harness.services.edit([&](auto& script) { script.disconnectResult = stops; });
        harness.services.holdDisconnect();
        QList<std::pair<bool, ConnectionState>> answers;
        // The state is noted at the moment of the answer, so the test also sees that the model has
        // settled before it tells its caller.
        const auto record = [&](bool stopped) {
            answers.append({ stopped, harness.model.connection().connectionState() });
        };
        // The first call is held in the services; the second meets it there.
        harness.model.connection().disconnectThen(record);
        harness.model.connection().disconnectThen(record);
        // The second caller is told at once: the first disconnect's outcome is not its to wait for.
        ASSERT_EQ(answers.size(), 1);
        EXPECT_FALSE(answers.first().first);
        harness.services.releaseDisconnect();
        ASSERT_TRUE(test::waitUntil([&] { return answers.size() == 2; }));
        // The first caller's answer comes last. A stop that works gives true with disconnected,
        // one that fails gives false with error.
        EXPECT_EQ(answers.last(), std::pair(stops, stops ? ConnectionState::disconnected : ConnectionState::error));
        EXPECT_EQ(harness.services.calls().disconnects, 1);
    }
}

TEST(AppModelDisconnectTest, a_disconnect_made_elsewhere_is_pending_until_the_tunnel_reports_it)
{
    ModelHarness harness;
    harness.deliver({ AppEvents::vpnStatus { VPNRuntimeStatus::connected } });
    // Notes a stop that another part has asked for. The model goes into its disconnecting state
    // without calling the services, as the count of 0 at the end confirms.
    harness.model.connection().markDisconnectRequested();
    EXPECT_TRUE(harness.model.connection().isDisconnecting());
    // A late "connected" of the old session does not bring it back while the stop is pending.
    harness.deliver({ AppEvents::vpnStatus { VPNRuntimeStatus::connected } });
    EXPECT_TRUE(harness.model.connection().isDisconnecting());
    // The tunnel's own report is what ends the pending stop.
    harness.deliver({ AppEvents::vpnStatus { VPNRuntimeStatus::disconnected } });
    EXPECT_FALSE(harness.model.connection().isDisconnecting());
    EXPECT_EQ(harness.model.connection().connectionState(), ConnectionState::disconnected);
    EXPECT_EQ(harness.services.calls().disconnects, 0);
}

TEST(AppModelDisconnectTest, dismissing_the_issue_takes_an_error_toast_with_it)
{
    // Dismissing takes away a toast of error severity and leaves a warning, even with the same
    // text.
    for (const auto& [severity, kept] :
        std::vector<std::pair<Severity, bool>> { { Severity::error, false }, { Severity::warning, true } }) {
        SCOPED_TRACE(severityWord(severity).toStdString());
        ModelHarness harness;
        harness.deliver({ AppEvents::notification { { 1, severity, QStringLiteral("tls failed"), QString() } } });
        harness.model.connection().dismissConnectionIssue();
        EXPECT_EQ(harness.model.notifications().latestNotification().has_value(), kept);
    }
}

// The log lines are what the runtime's session events carry, each change announced once; no file is read.
TEST(AppModelDisconnectTest, log_lines_follow_the_sessions_pushed_lines)
{
    ModelHarness harness;
    QList<QStringList> announced;
    QObject::connect(&harness.model.session(), &ConnectionSessionViewModel::connectionLogLinesChanged,
        [&](const QStringList& lines) { announced.append(lines); });
    VPNSession session;
    session.logPath = QStringLiteral("/nowhere/tunnel.log");
    // A session that has a log path but no lines must announce nothing, not even an empty list.
    harness.deliver({ AppEvents::vpnSession { session } });
    EXPECT_TRUE(harness.model.session().connectionLogLines().isEmpty());
    EXPECT_TRUE(announced.isEmpty());

    QStringList pushed;
    for (int number = 1; number <= VPNSession::logTailLimit + 50; ++number) {
        const QString line = QStringLiteral("line %1").arg(number);
        pushed.append(line);
        session.appendLogLine(line);
        harness.deliver({ AppEvents::vpnSession { session } });
    }
    EXPECT_EQ(harness.model.session().connectionLogLines(), pushed.last(VPNSession::logTailLimit));
    // One announcement for each line delivered, none left out or doubled.
    ASSERT_EQ(announced.size(), pushed.size());
    EXPECT_EQ(announced.last(), pushed.last(VPNSession::logTailLimit));

    // The totals move without a new line: the lines are not announced again.
    session.bytesReceived = 4096;
    harness.deliver({ AppEvents::vpnSession { session } });
    EXPECT_EQ(announced.size(), pushed.size());
}

TEST(AppModelAccountTest, choosing_the_active_account_only_enters_the_pages)
{
    ModelHarness harness;
    const AccountRecord active = test::account(QStringLiteral("a@acme"));
    activate(harness, active);
    harness.model.accounts().selectAccount(active);
    // The pages open although nothing was switched. The tunnel is left running and the store is
    // not asked to set the same account again.
    ASSERT_TRUE(test::waitUntil([&] { return harness.model.route() == AppRoute::app(AppPage::network); }));
    EXPECT_EQ(harness.services.calls().disconnects, 0);
    EXPECT_TRUE(harness.services.calls().setActive.isEmpty());
}

TEST(AppModelAccountTest, switching_stops_the_tunnel_only_when_something_is_up_or_failed)
{
    for (const bool failedBefore : { false, true }) {
        SCOPED_TRACE(failedBefore ? "after a failed attempt" : "with the tunnel down");
        ModelHarness harness;
        // The script names no running tunnel in either round. What differs is the error the model
        // has seen, and that alone must bring about a disconnect before the switch.
        activate(harness, test::account(QStringLiteral("a@acme")));
        if (failedBefore)
            harness.deliver({ AppEvents::vpnStatus { VPNRuntimeStatus::error } });
        const AccountRecord other = test::account(QStringLiteral("b@acme"));
        // The payload names the new account too, so that loading it after the switch agrees with
        // the choice.
        harness.services.edit([&](auto& script) { script.payload.activeAccount = other; });
        harness.model.accounts().selectAccount(other);
        // The flag is up as soon as the call returns, which makes it fit to wait on.
        EXPECT_TRUE(harness.model.accounts().isSwitchingAccount());
        ASSERT_TRUE(test::waitUntil([&] { return !harness.model.accounts().isSwitchingAccount(); }));
        EXPECT_EQ(harness.services.calls().disconnects, failedBefore ? 1 : 0);
        EXPECT_EQ(harness.services.calls().setActive, QList { other });
        EXPECT_EQ(harness.services.calls().connectActiveAccount, 1);
        EXPECT_EQ(harness.model.accounts().activeAccount(), other);
        // The switch also clears an error left by the earlier attempt: both rounds end
        // disconnected and on the network page.
        EXPECT_EQ(harness.model.connection().connectionState(), ConnectionState::disconnected);
        EXPECT_EQ(harness.model.route(), AppRoute::app(AppPage::network));
    }
}

TEST(AppModelAccountTest, a_tunnel_that_will_not_stop_keeps_the_old_account)
{
    ModelHarness harness;
    const AccountRecord active = test::account(QStringLiteral("a@acme"));
    activate(harness, active);
    // A running tunnel that refuses to stop. The switch must end there, because going on would
    // leave the old account's session up under the new account.
    harness.services.edit([](auto& script) {
        script.tunnelStatus = NEVPNStatus::connected;
        script.disconnectResult = false;
    });
    harness.model.accounts().selectAccount(test::account(QStringLiteral("b@acme")));
    ASSERT_TRUE(test::waitUntil([&] { return !harness.model.accounts().isSwitchingAccount(); }));
    EXPECT_EQ(harness.model.accounts().accountError(),
        (AccountError { AccountError::Code::tunnelStillStopping, stillDisconnecting }));
    // The words appear in two places, as the account error and as the connection's issue, since
    // either page may be the one in view.
    EXPECT_EQ(harness.model.connection().connectionIssue(), stillDisconnecting);
    EXPECT_EQ(harness.model.connection().connectionState(), ConnectionState::error);
    EXPECT_TRUE(harness.services.calls().setActive.isEmpty());
    EXPECT_EQ(harness.model.accounts().activeAccount(), active);
}

TEST(AppModelAccountTest, a_store_that_refuses_the_switch_says_so)
{
    ModelHarness harness;
    activate(harness, test::account(QStringLiteral("a@acme")));
    // With no tunnel up nothing stands between the switch and the store, so the failure is the
    // store's own.
    harness.services.edit([](auto& script) { script.setActiveResult = false; });
    harness.model.accounts().selectAccount(test::account(QStringLiteral("b@acme")));
    ASSERT_TRUE(test::waitUntil([&] { return !harness.model.accounts().isSwitchingAccount(); }));
    ASSERT_TRUE(harness.model.accounts().accountError());
    EXPECT_EQ(harness.model.accounts().accountError()->code, AccountError::Code::switchFailed);
    EXPECT_EQ(harness.model.accounts().accountError()->description(),
        QStringLiteral("Something went wrong while switching accounts."));
}

TEST(AppModelAccountTest, enrolling_stops_a_running_tunnel_of_another_account_first)
{
    for (const bool withActive : { false, true }) {
        SCOPED_TRACE(withActive ? "with an active account" : "without one");
        ModelHarness harness;
        // The rounds differ in two things at once: without an active account the tunnel is not
        // reported as up either, and so no disconnect is expected.
        if (withActive) {
            activate(harness, test::account(QStringLiteral("a@acme")));
            harness.services.edit([](auto& script) { script.tunnelStatus = NEVPNStatus::connected; });
        }
        harness.services.edit([](auto& script) {
            script.enrollResult = EnrollmentResult { QStringLiteral("d1"), {}, {} };
        });
        // Empty until the callback runs, so that "no answer yet" can be told from a failure, which
        // is an answer as well.
        std::optional<std::expected<EnrollmentResult, EnrollmentFailure>> result;
        harness.model.accounts().enrollAccount(QStringLiteral("n@acme"), QStringLiteral("token"),
            QStringLiteral("acme"), [&](const auto& answer) { result.emplace(answer); });
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        ASSERT_TRUE(result->has_value());
        EXPECT_EQ(result->value().deviceID, QStringLiteral("d1"));
        EXPECT_EQ(harness.services.calls().disconnects, withActive ? 1 : 0);
    }
}

TEST(AppModelAccountTest, a_refused_enrolment_passes_the_refusal_on)
{
    ModelHarness harness;
    activate(harness, test::account(QStringLiteral("a@acme")));
    harness.services.edit([](auto& script) {
        script.tunnelStatus = NEVPNStatus::connected;
        script.disconnectResult = false;
    });
    std::optional<std::expected<EnrollmentResult, EnrollmentFailure>> result;
    harness.model.accounts().enrollAccount(QStringLiteral("n@acme"), QStringLiteral("token"), QStringLiteral("acme"),
        [&](const auto& answer) { result.emplace(answer); });
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    ASSERT_FALSE(result->has_value());
    EXPECT_EQ(result->error().description(), stillDisconnecting);
    // The refusal comes before the enrolment is sent: a tunnel that will not stop must not cost
    // the user the token.
    EXPECT_EQ(harness.services.calls().enrollments, 0);
}

TEST(AppModelAccountTest, removing_another_account_leaves_the_tunnel_and_ends_at_the_gate)
{
    ModelHarness harness;
    activate(harness, test::account(QStringLiteral("a@acme")));
    // The tunnel is up, so a needless disconnect would show in the count. Starting from the
    // settings page makes the move to the accounts visible.
    harness.services.edit([](auto& script) { script.tunnelStatus = NEVPNStatus::connected; });
    harness.model.setRoute(AppRoute::app(AppPage::settings));
    harness.model.accounts().removeAccount(test::account(QStringLiteral("b@acme")));
    ASSERT_TRUE(test::waitUntil([&] { return harness.model.route() == AppRoute::accounts(); }));
    // The account is named to the store by organization and name joined with a bar.
    EXPECT_EQ(harness.services.calls().removed, QStringList { QStringLiteral("acme|b@acme") });
    EXPECT_EQ(harness.services.calls().disconnects, 0);
    EXPECT_FALSE(harness.model.accounts().isSwitchingAccount());
}

TEST(AppModelAccountTest, a_gateway_change_is_dropped_when_the_account_changed_meanwhile)
{
    ModelHarness harness;
    activate(harness, test::account(QStringLiteral("a@acme")));
    harness.services.edit([](auto& script) {
        script.tunnelStatus = NEVPNStatus::connected;
        // The list of gateways, then the selected one. The payload is loaded again for the model
        // to learn of them.
        script.gateways = { { QStringLiteral("west"), QStringLiteral("east") }, QStringLiteral("west") };
    });
    harness.loadStartupPayload();
    // Choosing the gateway already in use starts nothing: the flag is down directly after the
    // call.
    harness.model.identity().selectGateway(QStringLiteral("west"));
    EXPECT_FALSE(harness.model.identity().isChangingGateway());

    // Held so that the account can change between the request for "east" and the end of the
    // disconnect it needs.
    harness.services.holdDisconnect();
    harness.model.identity().selectGateway(QStringLiteral("east"));
    ASSERT_TRUE(harness.model.identity().isChangingGateway());
    activate(harness, test::account(QStringLiteral("b@acme")));
    harness.services.releaseDisconnect();
    ASSERT_TRUE(test::waitUntil([&] { return !harness.model.identity().isChangingGateway(); }));
    // The choice was made for the account that was active then. Saving it now would set the
    // gateway of another account.
    EXPECT_TRUE(harness.services.calls().gatewaySelections.isEmpty());

    // The same request goes through when the account stays the same, so the drop above came from
    // the change and not from a broken action.
    harness.model.identity().selectGateway(QStringLiteral("east"));
    ASSERT_TRUE(test::waitUntil([&] { return harness.model.identity().activeGateway() == QStringLiteral("east"); }));
    EXPECT_EQ(harness.services.calls().gatewaySelections, QStringList { QStringLiteral("east") });
}

TEST(AppModelAccountTest, the_two_factor_image_is_offered_only_for_a_profile_that_needs_a_code)
{
    ModelHarness harness;
    const AccountRecord active = test::account(QStringLiteral("a@acme"));
    activate(harness, active, test::profileAt(QStringLiteral("/p/office.ovpn")));
    const QString imagePath = AppPaths::root() + QStringLiteral("/qr/a.png");
    harness.services.edit([&](auto& script) { script.totpQRURL = imagePath; });
    {
        const test::TestsOwnReads own;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(imagePath).path()));
        // The size of 3 by 3 is the mark by which the image the model loads is recognised at the
        // end.
        QImage image(3, 3, QImage::Format_RGB32);
        image.fill(Qt::white);
        ASSERT_TRUE(image.save(imagePath, "PNG"));
    }
    // The image is already on disk and the account is the same; the profile, which needs no code,
    // is what holds the offer back.
    EXPECT_FALSE(harness.model.accounts().needsTOTPSetup());
    EXPECT_FALSE(harness.model.identity().offersTwoFactorSetup());

    // Whether the image is there, and the image itself, come from the accounts' queue.
    activate(harness, active, test::profileAt(QStringLiteral("/p/office.ovpn"), true));
    EXPECT_TRUE(test::waitUntil([&] { return harness.model.accounts().needsTOTPSetup(); }));
    EXPECT_TRUE(harness.model.identity().offersTwoFactorSetup()); // the network page's header offers it
    harness.model.identity().requestTwoFactorSetup();
    EXPECT_TRUE(test::waitUntil([&] { return harness.model.accounts().totpSetupImage().size() == QSize(3, 3); }));
}

// The Share page reads the connection and the account it asks the drive for off the transfer's view-model.
TEST(AppModelShareTest, the_transfer_view_model_follows_the_connection_and_the_active_account)
{
    ModelHarness harness;
    // A reference kept through the whole test: the same object must follow the changes, without
    // being fetched again.
    const TransferViewModel& transfer = harness.model.transfer();
    EXPECT_EQ(transfer.connectionState(), ConnectionState::disconnected);
    EXPECT_FALSE(transfer.activeAccount());
    EXPECT_FALSE(transfer.selectedProfile());

    const AccountRecord active = test::account(QStringLiteral("a@acme"));
    activate(harness, active, test::profileAt(QStringLiteral("/p/office.ovpn")));
    EXPECT_EQ(transfer.activeAccount(), active);
    const std::optional<ProfileRecord>& profile = harness.model.accounts().selectedProfile();
    ASSERT_TRUE(profile);
    // The pair holds the profile's name and the label to show, "Office" for the file office.ovpn.
    EXPECT_EQ(transfer.selectedProfile(), (DriveTexts::SelectedProfile { profile->name, QStringLiteral("Office") }));

    harness.deliver({ AppEvents::vpnStatus { VPNRuntimeStatus::connected } });
    EXPECT_EQ(transfer.connectionState(), ConnectionState::connected);
}

// A notice from elsewhere in the app.
void post(const QString& message)
{
    const test::TestsOwnReads own;
    NotificationStore::shared().notify(Severity::info, message);
}

// The store's log once its queue has written what it was asked.
QList<NotificationRecord> storedNotifications()
{
    // The wait must come before the read, or the log could still lack what was just asked for.
    NotificationStore::shared().waitForFileWork();
    const test::TestsOwnReads own;
    return NotificationStore::shared().all();
}

TEST(AppModelNotificationsTest, deleting_the_latest_removes_the_toast_and_clearing_empties_everything)
{
    ModelHarness harness;
    post(QStringLiteral("first"));
    post(QStringLiteral("second"));
    // Posted notices reach the model later. The list is newest first, so the earlier post is the
    // last entry.
    ASSERT_TRUE(test::waitUntil([&] { return harness.model.notifications().notifications().size() == 2; }));
    const NotificationRecord first = harness.model.notifications().notifications().last();
    const NotificationRecord second = harness.model.notifications().notifications().first();

    // The list changes at once, the log once the store's queue has written it.
    harness.model.notifications().deleteNotification(first);
    EXPECT_EQ(harness.model.notifications().notifications(), QList { second });
    // Deleting an older record leaves the toast alone, as it shows the newest.
    EXPECT_EQ(harness.model.notifications().latestNotification(), second);
    // Deleting a record that is already gone changes nothing, neither the list nor the log.
    harness.model.notifications().deleteNotification(first);
    EXPECT_EQ(harness.model.notifications().notifications(), QList { second });
    EXPECT_EQ(storedNotifications(), QList { second });
    // Now the toast's own record goes, and the toast with it.
    harness.model.notifications().deleteNotification(second);
    EXPECT_FALSE(harness.model.notifications().latestNotification());
    EXPECT_TRUE(storedNotifications().isEmpty());

    post(QStringLiteral("third"));
    ASSERT_TRUE(test::waitUntil([&] { return harness.model.notifications().latestNotification().has_value(); }));
    harness.model.notifications().clearNotifications();
    EXPECT_TRUE(harness.model.notifications().notifications().isEmpty());
    // Clearing must also reset what is derived from the list: the unread count and the network
    // page's toast.
    EXPECT_EQ(harness.model.notifications().unreadNotifications(), 0);
    EXPECT_FALSE(harness.model.latestNetworkNotification());
    EXPECT_TRUE(storedNotifications().isEmpty());
}

TEST(AppModelNotificationsTest, the_toast_does_not_repeat_the_issue_banner)
{
    const QString issue = QStringLiteral(
        "The previous VPN session did not finish disconnecting. Try Force Disconnect before reconnecting.");
    struct Case
    {
        const char* name;
        VPNRuntimeStatus status;
        Severity severity;
        QString message;
        bool shown;
    };
    // While the state is an error, a toast is dropped if it is an error itself or says what the
    // banner says, ignoring case and the amount of white space. Once connected neither rule
    // applies, so the last row shows the banner's own words.
    const std::vector<Case> cases {
        { "the banner's text in other case and spacing", VPNRuntimeStatus::error, Severity::warning,
            QStringLiteral(" the previous VPN  session did not finish disconnecting.\nTry Force Disconnect before "
                           "RECONNECTING.\n"),
            false },
        { "another text", VPNRuntimeStatus::error, Severity::warning, QStringLiteral("Profile updated."), true },
        { "any error", VPNRuntimeStatus::error, Severity::error, QStringLiteral("Profile updated."), false },
        { "connected shows everything", VPNRuntimeStatus::connected, Severity::warning, issue, true },
    };
    for (const Case& toast : cases) {
        SCOPED_TRACE(toast.name);
        ModelHarness harness;
        harness.services.edit([](auto& script) { script.disconnectResult = false; });
        // A disconnect that fails is what puts the banner's text in place.
        harness.model.connection().disconnect();
        ASSERT_TRUE(test::waitUntil([&] { return harness.model.connection().connectionIssue() == issue; }));
        // The status goes first in the batch, so the toast is judged against the state its row
        // names.
        harness.deliver({ AppEvents::vpnStatus { toast.status },
            AppEvents::notification { { 7, toast.severity, toast.message, QString() } } });
        EXPECT_EQ(harness.model.latestNetworkNotification().has_value(), toast.shown);
    }
}

TEST(AppModelConsentTest, remote_desktop_answers_go_out_once)
{
    ModelHarness harness;
    // Without a request there is nobody to answer, so nothing is sent.
    harness.model.remoteDesktop().respondToConsent(true);
    EXPECT_TRUE(harness.services.calls().desktopAnswers.isEmpty());
    harness.deliver({ AppEvents::rdpConsentRequest { { QStringLiteral("s9"), {}, {}, {}, {} } } });
    // The first answer uses up the request. The second has the opposite value, so the one recorded
    // pair also shows which of them counted.
    harness.model.remoteDesktop().respondToConsent(false);
    harness.model.remoteDesktop().respondToConsent(true);
    EXPECT_EQ(
        harness.services.calls().desktopAnswers, (QList<std::pair<QString, bool>> { { QStringLiteral("s9"), false } }));
    EXPECT_FALSE(harness.model.remoteDesktop().pendingConsent());
}

TEST(AppModelConsentTest, an_accepted_file_goes_to_the_chosen_folder_or_the_save_folder)
{
    struct Case
    {
        const char* name;
        bool accepted;
        std::optional<QString> folder;
        std::optional<QString> answered;
    };
    // An accepted file without a chosen folder goes to the prompt's save folder. A refusal carries
    // no folder, even when one was chosen.
    const std::vector<Case> cases {
        { "a chosen folder", true, QStringLiteral("/home/u/Inbox"), QStringLiteral("/home/u/Inbox") },
        { "no folder", true, std::nullopt, QStringLiteral("/home/u/Downloads") },
        { "declined", false, QStringLiteral("/home/u/Inbox"), std::nullopt },
    };
    for (const Case& answer : cases) {
        SCOPED_TRACE(answer.name);
        ModelHarness harness;
        // The last field is the save folder used when the user picks none.
        const TransferConsentPrompt prompt { QUuid::createUuid(), QStringLiteral("ann"), QStringLiteral("a.pdf"), 3,
            false, QStringLiteral("/home/u/Downloads") };
        harness.deliver({ AppEvents::transferConsentRequest { prompt } });
        harness.model.transfer().respondToTransferConsent(answer.accepted, answer.folder);
        // A repeated answer, as from a double click, must not reach the services: one recorded
        // answer is expected below.
        harness.model.transfer().respondToTransferConsent(answer.accepted, answer.folder);
        EXPECT_FALSE(harness.model.transfer().pendingTransferConsent());
        const auto answers = harness.services.transfer.calls().transferAnswers;
        ASSERT_EQ(answers.size(), 1);
        EXPECT_EQ(answers.first(), std::tuple(prompt.id, answer.accepted, answer.answered));
    }
}

} // namespace
} // namespace zarvo
