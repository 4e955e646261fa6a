#include "ConnectionModels.h"
#include "FakeAppServices.h"
#include "ModelHarness.h"
#include "TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// The connection's view-models on their own, on scripted services.
struct ConnectionFixture
{
    test::FakeAppServices services;
    test::ConnectionModels models { services, test::ModelHarness::quickTimings() };
    ConnectionViewModel& model = models.connection;
    IdentityViewModel& identity = models.identity;
};

TEST(ConnectionViewModelTest, a_profile_that_needs_a_code_is_asked_for_and_nothing_starts)
{
    ConnectionFixture fixture;
    const ProfileRecord profile = test::profileAt(QStringLiteral("/p/office.ovpn"), true);
    fixture.identity.setIdentity(test::account(QStringLiteral("a@acme")), profile);
    QSignalSpy asked(&fixture.model, &ConnectionViewModel::oneTimeCodeNeeded);

    fixture.model.connect();

    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.first().first().value<ProfileRecord>(), profile);
    EXPECT_EQ(fixture.model.connectionState(), ConnectionState::disconnected);
    EXPECT_TRUE(fixture.services.calls().connects.isEmpty());
}

TEST(ConnectionViewModelTest, the_company_is_shown_by_its_alias_and_never_beside_another_account)
{
    ConnectionFixture fixture;
    fixture.identity.setIdentity(test::account(QStringLiteral("a@acme")), std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return !fixture.identity.companyAlias().isEmpty(); }));
    EXPECT_EQ(fixture.identity.companyAlias(), QStringLiteral("ACME"));

    fixture.identity.setIdentity(test::account(QStringLiteral("b@globex"), QStringLiteral("globex")), std::nullopt);
    EXPECT_TRUE(fixture.identity.companyAlias().isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return !fixture.identity.companyAlias().isEmpty(); }));
    EXPECT_EQ(fixture.identity.companyAlias(), QStringLiteral("GLOBEX"));
}

TEST(ConnectionViewModelTest, no_connect_while_the_account_is_switched)
{
    ConnectionFixture fixture;
    fixture.identity.setIdentity(
        test::account(QStringLiteral("a@acme")), test::profileAt(QStringLiteral("/p/office.ovpn")));
    fixture.identity.setSwitchingAccount(true);

    fixture.model.connect();

    EXPECT_EQ(fixture.model.connectionState(), ConnectionState::disconnected);
    fixture.identity.setSwitchingAccount(false);
    fixture.model.connect();
    EXPECT_EQ(fixture.model.connectionState(), ConnectionState::connecting);
}

TEST(ConnectionViewModelTest, a_stop_that_fails_refuses_the_identity_change_with_its_reason_first)
{
    ConnectionFixture fixture;
    fixture.services.edit([](auto& script) {
        script.tunnelStatus = NEVPNStatus::connected;
        script.disconnectResult = false;
    });
    QStringList order;
    QObject::connect(&fixture.model, &ConnectionViewModel::identityChangeRefused, &fixture.model,
        [&](const QString& reason) { order.append(QStringLiteral("refused: ") + reason); });
    std::optional<bool> answer;

    fixture.model.stopForIdentityChange([&](bool mayChange) {
        order.append(QStringLiteral("done"));
        answer = mayChange;
    });

    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
    const QString reason = QStringLiteral("The VPN is still disconnecting. The account or gateway was not changed.");
    EXPECT_EQ(order, (QStringList { QStringLiteral("refused: ") + reason, QStringLiteral("done") }));
    EXPECT_EQ(fixture.model.connectionState(), ConnectionState::error);
    EXPECT_EQ(fixture.model.connectionIssue(), reason);
    EXPECT_FALSE(fixture.model.isDisconnecting());
}

TEST(ConnectionViewModelTest, only_the_persons_disconnect_announces_itself)
{
    struct Stop
    {
        const char* name;
        std::function<void(ConnectionViewModel&, bool& finished)> run;
        int announced;
    };
    const std::vector<Stop> stops {
        { "disconnect",
            [](ConnectionViewModel& model, bool& finished) {
                model.disconnectThen([&finished](bool) { finished = true; });
            },
            1 },
        { "stop for sleep",
            [](ConnectionViewModel& model, bool& finished) { model.stopThen([&finished](bool) { finished = true; }); },
            0 },
        { "identity change",
            [](ConnectionViewModel& model, bool& finished) {
                model.stopForIdentityChange([&finished](bool) { finished = true; });
            },
            0 },
    };
    for (const Stop& stop : stops) {
        SCOPED_TRACE(stop.name);
        ConnectionFixture fixture;
        fixture.services.edit([](auto& script) { script.tunnelStatus = NEVPNStatus::connected; });
        QSignalSpy announced(&fixture.model, &ConnectionViewModel::disconnectRequested);
        bool finished = false;

        stop.run(fixture.model, finished);

        ASSERT_TRUE(test::waitUntil([&] { return finished; }));
        EXPECT_EQ(announced.count(), stop.announced);
        EXPECT_EQ(fixture.services.calls().disconnects, 1);
        EXPECT_EQ(fixture.model.connectionState(), ConnectionState::disconnected);
    }
}

TEST(ConnectionViewModelTest, waits_for_the_channel_end_together_in_order)
{
    ConnectionFixture fixture;
    fixture.services.edit([](auto& script) { script.towerConnected = false; });
    QStringList ended;

    fixture.models.tower.waitForTower([&] { ended.append(QStringLiteral("first")); });
    fixture.models.tower.waitForTower([&] { ended.append(QStringLiteral("second")); });
    EXPECT_TRUE(fixture.models.tower.isWaitingForTower());
    EXPECT_TRUE(ended.isEmpty());
    fixture.services.edit([](auto& script) { script.towerConnected = true; });

    ASSERT_TRUE(test::waitUntil([&] { return !ended.isEmpty(); }));
    EXPECT_EQ(ended, (QStringList { QStringLiteral("first"), QStringLiteral("second") }));
    EXPECT_FALSE(fixture.models.tower.isWaitingForTower());
    EXPECT_TRUE(fixture.models.tower.towerConnected());
}

// Each change signal carries the value its reader reads at that moment: views take the value from the signal.
TEST(ConnectionViewModelTest, the_change_signals_carry_what_the_views_would_read)
{
    ConnectionFixture fixture;
    ConnectionSessionViewModel& session = fixture.models.session;
    const ConnectionData data { { QStringLiteral("Local IP"), QStringLiteral("10.8.0.6") },
        { QStringLiteral("Session Duration"), QStringLiteral("00:01:02") } };
    fixture.services.edit([&](auto& script) {
        script.connectionData = data;
        script.tunnelStatus = NEVPNStatus::connected;
    });
    QSignalSpy identities(&fixture.identity, &IdentityViewModel::identityChanged);
    QSignalSpy states(&fixture.model, &ConnectionViewModel::connectionStateChanged);
    QSignalSpy details(&session, &ConnectionSessionViewModel::connectionDataChanged);
    QSignalSpy durations(&session, &ConnectionSessionViewModel::sessionDurationChanged);
    const AccountRecord account = test::account(QStringLiteral("a@acme"));
    const ProfileRecord profile = test::profileAt(QStringLiteral("/p/office.ovpn"));

    fixture.identity.setIdentity(account, profile);
    ASSERT_TRUE(test::waitUntil([&] { return identities.count() == 2; }));
    fixture.models.apply(AppEvents::vpnStatus { VPNRuntimeStatus::connected });
    session.refreshConnectionData();
    ASSERT_TRUE(test::waitUntil([&] { return !details.isEmpty(); }));

    EXPECT_EQ(identities.first().at(1).toString(), QString());
    EXPECT_EQ(identities.last().at(0).value<std::optional<AccountRecord>>(), account);
    EXPECT_EQ(identities.last().at(1).toString(), QStringLiteral("ACME"));
    EXPECT_EQ(identities.last().at(2).value<std::optional<ProfileRecord>>(), profile);
    ASSERT_EQ(states.count(), 1);
    EXPECT_EQ(states.first().first().value<ConnectionState>(), ConnectionState::connected);
    EXPECT_EQ(details.last().first().value<ConnectionData>(), data);
    EXPECT_EQ(durations.last().first().toString(), QStringLiteral("00:01:02"));

    // The person's disconnect ends the session the other view-model shows.
    bool stopped = false;
    fixture.model.disconnectThen([&](bool) { stopped = true; });
    ASSERT_TRUE(test::waitUntil([&] { return stopped; }));
    EXPECT_EQ(states.last().first().value<ConnectionState>(), ConnectionState::disconnected);
    EXPECT_EQ(details.last().first().value<ConnectionData>(), ConnectionData {});
    EXPECT_EQ(durations.last().first().toString(), QStringLiteral("00:00:00"));
    EXPECT_EQ(session.sessionDuration(), QStringLiteral("00:00:00"));
}

// What the tunnel service's statuses and reasons make of the state: a tunnel that was up and is reasserting is
// "reconnecting" with its reason (down, so not connected) and says so more after its patience; one that ends with a
// reason nobody asked for is an error that says why; a stop the person asked for ends quietly.
TEST(ConnectionViewModelTest, statuses_with_reasons_show_reconnecting_and_unexpected_ends)
{
    struct Step
    {
        NEVPNStatus status;
        QString reason;
        ConnectionState state;
        std::optional<QString> reconnectReason;
        std::optional<QString> issue;
    };
    struct Case
    {
        const char* name;
        bool personDisconnects; // a disconnect is pending before the last step
        std::vector<Step> steps;
    };
    const QString killed = QStringLiteral("openvpn was ended by signal SIGKILL");
    const std::vector<Case> cases {
        { "restart and back", false,
            { { NEVPNStatus::connected, {}, ConnectionState::connected, std::nullopt, std::nullopt },
                { NEVPNStatus::reasserting, QStringLiteral("ping-restart"), ConnectionState::connecting,
                    QStringLiteral("ping-restart"), std::nullopt },
                { NEVPNStatus::reasserting, QStringLiteral("network-change"), ConnectionState::connecting,
                    QStringLiteral("network-change"), std::nullopt },
                { NEVPNStatus::connected, {}, ConnectionState::connected, std::nullopt, std::nullopt } } },
        { "killed while up", false,
            { { NEVPNStatus::connected, {}, ConnectionState::connected, std::nullopt, std::nullopt },
                { NEVPNStatus::disconnected, killed, ConnectionState::error, std::nullopt,
                    ConnectionViewModel::unexpectedEndIssue(killed) } } },
        { "killed while reconnecting", false,
            { { NEVPNStatus::connected, {}, ConnectionState::connected, std::nullopt, std::nullopt },
                { NEVPNStatus::reasserting, QStringLiteral("ping-restart"), ConnectionState::connecting,
                    QStringLiteral("ping-restart"), std::nullopt },
                { NEVPNStatus::disconnected, killed, ConnectionState::error, std::nullopt,
                    ConnectionViewModel::unexpectedEndIssue(killed) } } },
        // The service's "disconnecting" is no state of the views: they show the tunnel until it is down.
        { "stopped elsewhere", false,
            { { NEVPNStatus::connected, {}, ConnectionState::connected, std::nullopt, std::nullopt },
                { NEVPNStatus::disconnecting, {}, ConnectionState::connected, std::nullopt, std::nullopt },
                { NEVPNStatus::disconnected, {}, ConnectionState::disconnected, std::nullopt, std::nullopt } } },
        { "stopped by the person", true,
            { { NEVPNStatus::connected, {}, ConnectionState::connected, std::nullopt, std::nullopt },
                { NEVPNStatus::disconnected, {}, ConnectionState::disconnected, std::nullopt, std::nullopt } } },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ConnectionFixture fixture;
        fixture.services.edit([](auto& script) { script.tunnelStatus = NEVPNStatus::connected; });
        for (std::size_t index = 0; index < testCase.steps.size(); ++index) {
            const Step& step = testCase.steps[index];
            if (testCase.personDisconnects && index + 1 == testCase.steps.size()) {
                bool finished = false;
                fixture.model.disconnectThen([&finished](bool) { finished = true; });
                ASSERT_TRUE(test::waitUntil([&] { return finished; }));
            }
            fixture.services.pushTunnelStatus(step.status, step.reason);
            EXPECT_EQ(fixture.model.connectionState(), step.state) << index;
            EXPECT_EQ(fixture.model.reconnectReason(), step.reconnectReason) << index;
            EXPECT_EQ(fixture.model.connectionIssue(), step.issue) << index;
        }
    }
}

// A connect that openvpn ends before the tunnel is up (an option or a TLS group it refuses) shows openvpn's words,
// whether the runtime's own "disconnected" for the attempt came before the service's end or not; a connect that the
// client stopped, or that the person stopped, ends quietly.
TEST(ConnectionViewModelTest, a_connect_that_ends_before_it_is_up_shows_openvpns_words)
{
    const QString refused = QStringLiteral("Failed to set allowed TLS group list: X25519MLKEM768");
    struct Case
    {
        const char* name;
        bool runtimeSaysDisconnectedFirst;
        bool personDisconnects;
        QString reason;
        ConnectionState state;
        std::optional<QString> issue;
    };
    const Case cases[] {
        { "the service's end alone", false, false, refused, ConnectionState::error,
            ConnectionViewModel::failedConnectIssue(refused) },
        { "after the runtime's disconnected", true, false, refused, ConnectionState::error,
            ConnectionViewModel::failedConnectIssue(refused) },
        { "stopped by the client, no reason", true, false, {}, ConnectionState::disconnected, std::nullopt },
        { "stopped by the person", false, true, refused, ConnectionState::disconnected, std::nullopt },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ConnectionFixture fixture;
        QSignalSpy issues(&fixture.model, &ConnectionViewModel::connectionIssueChanged);
        fixture.services.pushTunnelStatus(NEVPNStatus::disconnected);
        fixture.models.apply(AppEvents::vpnStatus { VPNRuntimeStatus::connecting });
        fixture.services.pushTunnelStatus(NEVPNStatus::connecting);
        ASSERT_EQ(fixture.model.connectionState(), ConnectionState::connecting);
        if (testCase.personDisconnects) {
            bool finished = false;
            fixture.model.disconnectThen([&finished](bool) { finished = true; });
            fixture.services.pushTunnelStatus(NEVPNStatus::disconnected, testCase.reason);
            ASSERT_TRUE(test::waitUntil([&] { return finished; }));
        } else {
            if (testCase.runtimeSaysDisconnectedFirst)
                fixture.models.apply(AppEvents::vpnStatus { VPNRuntimeStatus::disconnected, true });
            fixture.services.pushTunnelStatus(NEVPNStatus::disconnected, testCase.reason);
        }
        // The runtime's own end of the attempt, once its stop is through, takes nothing back.
        fixture.models.apply(AppEvents::vpnStatus { VPNRuntimeStatus::disconnected, true });
        EXPECT_EQ(fixture.model.connectionState(), testCase.state);
        EXPECT_EQ(fixture.model.connectionIssue(), testCase.issue);
        if (testCase.issue) {
            ASSERT_FALSE(issues.isEmpty());
            EXPECT_EQ(issues.last().at(0).value<std::optional<QString>>(), testCase.issue);
            EXPECT_TRUE(testCase.issue->contains(refused));
        }
    }
}

TEST(ConnectionViewModelTest, a_reconnect_that_takes_long_says_so_until_the_tunnel_is_back)
{
    ConnectionFixture fixture;
    fixture.model.setReconnectPatience(std::chrono::milliseconds(50));
    fixture.services.pushTunnelStatus(NEVPNStatus::connected);
    fixture.services.pushTunnelStatus(NEVPNStatus::reasserting, QStringLiteral("ping-restart"));
    EXPECT_FALSE(fixture.model.reconnectTakingLong());
    ASSERT_TRUE(test::waitUntil([&] { return fixture.model.reconnectTakingLong(); }));
    // Another reason on the way does not start the patience again.
    fixture.services.pushTunnelStatus(NEVPNStatus::reasserting, QStringLiteral("tls-error"));
    EXPECT_TRUE(fixture.model.reconnectTakingLong());
    fixture.services.pushTunnelStatus(NEVPNStatus::connected);
    EXPECT_FALSE(fixture.model.reconnectTakingLong());
    EXPECT_FALSE(fixture.model.reconnectReason());
}

} // namespace
} // namespace zarvo
