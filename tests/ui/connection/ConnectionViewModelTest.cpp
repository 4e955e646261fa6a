#include "ZarvoClient/UI/Features/Connection/ConnectionViewModel.h"
#include "FakeAppServices.h"
#include "ModelHarness.h"
#include "TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// The connection's view-model on its own, on scripted services.
struct ConnectionFixture
{
    ConnectionFixture()
        : model(services, test::ModelHarness::quickTimings())
    {
    }

    test::FakeAppServices services;
    ConnectionViewModel model;
};

TEST(ConnectionViewModelTest, a_profile_that_needs_a_code_is_asked_for_and_nothing_starts)
{
    ConnectionFixture fixture;
    const ProfileRecord profile = test::profileAt(QStringLiteral("/p/office.ovpn"), true);
    fixture.model.setIdentity(test::account(QStringLiteral("a@acme")), profile);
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
    fixture.model.setIdentity(test::account(QStringLiteral("a@acme")), std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return !fixture.model.companyAlias().isEmpty(); }));
    EXPECT_EQ(fixture.model.companyAlias(), QStringLiteral("ACME"));

    fixture.model.setIdentity(test::account(QStringLiteral("b@globex"), QStringLiteral("globex")), std::nullopt);
    EXPECT_TRUE(fixture.model.companyAlias().isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return !fixture.model.companyAlias().isEmpty(); }));
    EXPECT_EQ(fixture.model.companyAlias(), QStringLiteral("GLOBEX"));
}

TEST(ConnectionViewModelTest, no_connect_while_the_account_is_switched)
{
    ConnectionFixture fixture;
    fixture.model.setIdentity(
        test::account(QStringLiteral("a@acme")), test::profileAt(QStringLiteral("/p/office.ovpn")));
    fixture.model.setSwitchingAccount(true);

    fixture.model.connect();

    EXPECT_EQ(fixture.model.connectionState(), ConnectionState::disconnected);
    fixture.model.setSwitchingAccount(false);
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

    fixture.model.waitForTower([&] { ended.append(QStringLiteral("first")); });
    fixture.model.waitForTower([&] { ended.append(QStringLiteral("second")); });
    EXPECT_TRUE(fixture.model.isWaitingForTower());
    EXPECT_TRUE(ended.isEmpty());
    fixture.services.edit([](auto& script) { script.towerConnected = true; });

    ASSERT_TRUE(test::waitUntil([&] { return !ended.isEmpty(); }));
    EXPECT_EQ(ended, (QStringList { QStringLiteral("first"), QStringLiteral("second") }));
    EXPECT_FALSE(fixture.model.isWaitingForTower());
    EXPECT_TRUE(fixture.model.towerConnected());
}

} // namespace
} // namespace zarvo
