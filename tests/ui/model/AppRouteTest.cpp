/*
 * Checks which routes the model accepts, how page words and titles are resolved, and what a model
 * holds before start-up has run. The route tests go through the harness because the answer depends
 * on the active account, which reaches the model only by loading a payload. The word and title
 * tests call free functions and need no model.
 */
#include "ModelHarness.h"
#include "ZarvoClient/Core/L10n.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

TEST(AppRouteTest, a_page_needs_an_active_account)
{
    test::ModelHarness harness;
    // The model does not refuse the call but puts the accounts gate in place of the page. The boot
    // route below needs no account and is taken as it is.
    harness.model.setRoute(AppRoute::app(AppPage::widgets));
    EXPECT_EQ(harness.model.route(), AppRoute::accounts());
    harness.model.setRoute(AppRoute::boot());
    EXPECT_EQ(harness.model.route(), AppRoute::boot());

    harness.services.edit([](auto& script) { script.payload.activeAccount = test::account(QStringLiteral("a@acme")); });
    harness.loadStartupPayload();
    harness.model.setRoute(AppRoute::app(AppPage::widgets));
    EXPECT_EQ(harness.model.route(), AppRoute::app(AppPage::widgets));
}

TEST(AppRouteTest, pages_decode_only_their_exact_word)
{
    EXPECT_EQ(appPageFromRawValue(QStringLiteral("network")), AppPage::network);
    // The match is case-sensitive, and an unknown word gives no value instead of a default page.
    EXPECT_EQ(appPageFromRawValue(QStringLiteral("Network")), std::nullopt);
    EXPECT_EQ(appPageFromRawValue(QString()), std::nullopt);
}

TEST(AppRouteTest, every_page_has_an_english_title_and_a_missing_one_is_its_key)
{
    EXPECT_EQ(title(AppPage::notifications), QStringLiteral("Notifications"));
    EXPECT_EQ(title(AppPage::files), QStringLiteral("Files"));
    // With both other arguments empty there is no text to find, so the key itself comes back.
    EXPECT_EQ(L10n::resolve(QStringLiteral("nav.files"), {}, {}), QStringLiteral("nav.files"));
}

TEST(AppRouteTest, a_new_model_starts_at_the_gate_with_nothing_known)
{
    test::ModelHarness harness;
    const AppModel& model = harness.model;
    EXPECT_EQ(model.route(), AppRoute::accounts());
    EXPECT_EQ(model.connection().connectionState(), ConnectionState::disconnected);
    EXPECT_EQ(model.session().sessionDuration(), QStringLiteral("00:00:00"));
    // This and the tower's state start out true, unlike the rest, which starts empty or
    // disconnected.
    EXPECT_TRUE(model.connection().libOQSAvailable());
    EXPECT_TRUE(model.tower().towerConnected());
    EXPECT_TRUE(model.accounts().profiles().isEmpty() && model.accounts().accounts().isEmpty()
        && model.notifications().notifications().isEmpty() && model.session().trafficSamples().isEmpty()
        && model.protection().securityFindings().isEmpty() && model.transfer().transferPeers().isEmpty());
    EXPECT_FALSE(model.accounts().activeAccount() || model.accounts().selectedProfile()
        || model.connection().connectionIssue() || model.notifications().latestNotification()
        || model.remoteDesktop().pendingConsent() || model.transfer().pendingTransferConsent()
        || model.accounts().accountError());
}

} // namespace
} // namespace zarvo
