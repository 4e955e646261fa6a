#include "ZarvoClient/UI/Features/Accounts/AccountsViewModel.h"
#include "FakeAppServices.h"
#include "ModelHarness.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// The accounts' view-model on its own: the steps an identity change takes are recorded, the tunnel's stop
// answers as the case says, and the entry into the app finishes when the test lets it.
struct AccountsFixture
{
    explicit AccountsFixture(bool tunnelStops = true)
        : model(services,
            AccountsViewModel::Steps {
                .stopTunnel =
                    [this, tunnelStops](std::function<void(bool)> done) {
                        steps.append(QStringLiteral("stop"));
                        if (!tunnelStops)
                            model.setAccountError(AccountError {
                                AccountError::Code::tunnelStillStopping, QStringLiteral("still stopping") });
                        done(tunnelStops);
                    },
                .reload =
                    [this](std::function<void()> loaded) {
                        steps.append(QStringLiteral("reload"));
                        loaded();
                    },
                .enter =
                    [this](std::function<void()> done) {
                        steps.append(QStringLiteral("enter"));
                        entered = std::move(done);
                    },
                .showAccountGate = [this] { steps.append(QStringLiteral("gate")); },
            })
    {
    }

    void activate(const AccountRecord& active)
    {
        StartupPayload payload;
        payload.accounts = { active, other };
        payload.activeAccount = active;
        model.loadAccounts(payload);
    }

    test::FakeAppServices services;
    AccountRecord other = test::account(QStringLiteral("b@acme"));
    QStringList steps;
    std::function<void()> entered;
    AccountsViewModel model;
};

TEST(AccountsViewModelTest, switching_stops_the_tunnel_then_switches_reloads_and_enters)
{
    AccountsFixture fixture;
    fixture.activate(test::account(QStringLiteral("a@acme")));

    fixture.model.selectAccount(fixture.other);

    ASSERT_TRUE(test::waitUntil([&] { return bool(fixture.entered); }));
    EXPECT_EQ(
        fixture.steps, (QStringList { QStringLiteral("stop"), QStringLiteral("reload"), QStringLiteral("enter") }));
    ASSERT_EQ(fixture.services.calls().setActive.size(), 1);
    EXPECT_EQ(fixture.services.calls().setActive.first().id(), fixture.other.id());
    EXPECT_EQ(fixture.services.calls().connectActiveAccount, 1);
    EXPECT_TRUE(fixture.model.isSwitchingAccount());
    fixture.entered();
    EXPECT_FALSE(fixture.model.isSwitchingAccount());
}

TEST(AccountsViewModelTest, a_tunnel_that_does_not_stop_keeps_the_account)
{
    AccountsFixture fixture(false);
    fixture.activate(test::account(QStringLiteral("a@acme")));

    fixture.model.selectAccount(fixture.other);

    EXPECT_EQ(fixture.steps, QStringList { QStringLiteral("stop") });
    EXPECT_FALSE(fixture.model.isSwitchingAccount());
    EXPECT_EQ(fixture.model.accountError(),
        (AccountError { AccountError::Code::tunnelStillStopping, QStringLiteral("still stopping") }));
    EXPECT_TRUE(fixture.services.calls().setActive.isEmpty());
}

TEST(AccountsViewModelTest, enrolment_refused_by_the_stop_answers_with_its_reason)
{
    AccountsFixture fixture(false);
    fixture.activate(test::account(QStringLiteral("a@acme")));
    std::optional<std::expected<EnrollmentResult, EnrollmentFailure>> answer;

    fixture.model.enrollAccount(QStringLiteral("c@acme"), QStringLiteral("token"), QStringLiteral("acme"),
        [&](const std::expected<EnrollmentResult, EnrollmentFailure>& result) { answer.emplace(result); });

    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(answer->has_value());
    EXPECT_EQ(answer->error().description(), QStringLiteral("still stopping"));
    EXPECT_EQ(fixture.services.calls().enrollments, 0);
}

TEST(AccountsViewModelTest, a_failed_enrolment_answers_with_the_words_the_form_shows)
{
    AccountsFixture fixture;
    fixture.services.edit([](auto& script) {
        script.enrollResult = std::unexpected(
            EnrollmentError { EnrollmentError::Code::rejected, QStringLiteral("Unknown enrollment token") });
    });
    std::optional<std::expected<EnrollmentResult, EnrollmentFailure>> answer;
    fixture.model.enrollAccount(QStringLiteral("c@acme"), QStringLiteral("token"), QStringLiteral("acme"),
        [&](const std::expected<EnrollmentResult, EnrollmentFailure>& result) { answer.emplace(result); });
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    ASSERT_FALSE(answer->has_value());
    EXPECT_EQ(answer->error().description(),
        QStringLiteral("Enrollment was refused: Unknown enrollment token. Check the enrollment token and the company "
                       "name with your administrator, then try again."));

    const struct
    {
        const char* name;
        EnrollmentFailure failure;
        QString text;
    } cases[] = {
        { "refused without a detail", EnrollmentFailure::from({ EnrollmentError::Code::duplicateAccount, {} }),
            QStringLiteral("This account is already registered on this server.") },
        { "tunnel with its reason", { EnrollmentFailure::Code::tunnelNotStopped, std::nullopt, QStringLiteral("busy") },
            QStringLiteral("busy") },
        { "tunnel without one", { EnrollmentFailure::Code::tunnelNotStopped, std::nullopt, {} },
            QStringLiteral("The VPN is still disconnecting. The new account was not selected.") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.failure.description(), c.text);
    }
}

TEST(AccountsViewModelTest, removing_another_account_leaves_the_tunnel_and_ends_at_the_gate)
{
    AccountsFixture fixture;
    fixture.activate(test::account(QStringLiteral("a@acme")));

    fixture.model.removeAccount(fixture.other);

    ASSERT_TRUE(test::waitUntil([&] { return fixture.steps.contains(QStringLiteral("gate")); }));
    EXPECT_EQ(fixture.steps, (QStringList { QStringLiteral("reload"), QStringLiteral("gate") }));
    EXPECT_EQ(fixture.services.calls().removed, QStringList { QStringLiteral("acme|b@acme") });
    EXPECT_FALSE(fixture.model.isSwitchingAccount());
}

} // namespace
} // namespace zarvo
