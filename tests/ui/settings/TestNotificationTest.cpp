// Runs on a private session bus with python3-dbusmock's notification daemon (with-notification-daemon.sh).
#include "CardServiceFakes.h"
#include "GuiThreadReads.h"
#include "NotificationDaemonMock.h"
#include "TestClock.h"
#include "TestSupport.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/UI/Features/Settings/Permissions/PermissionsCard.h"
#include "ZarvoClient/UI/Features/Settings/SettingsPageState.h"
#include "ZarvoClient/UI/Model/SettingsCardBinding.h"

#include <QDBusConnection>
#include <QPushButton>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// Each inner list holds one recorded call's arguments in the order they were sent, so tests pick
// them by position.
QList<QVariantList> notifyCalls()
{
    return test::NotificationDaemonMock::callsOf(QStringLiteral("Notify"));
}

// The services are fakes except for postBanner, which is the real one, so a click goes out over
// the session bus and reaches the mock daemon.
class TestNotificationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // ASSERT keeps the test body from running without a bus. The reset drops calls recorded by
        // earlier tests, which the exact counts below depend on.
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
        ASSERT_TRUE(test::NotificationDaemonMock::reset());
        {
            const test::TestsOwnReads own;
            AppPaths::bootstrap();
        }
        PermissionsCardServices services = fakes.services();
        services.postBanner = &SettingsCardBinding::postBanner;
        card = std::make_unique<PermissionsCard>(page, std::move(services));
    }

    void click() { card->findChild<QPushButton*>(QStringLiteral("testNotification"))->click(); }

    // Members are built in this order and destroyed in reverse: page needs files and clock, and
    // the card goes before the page and fakes it was built from.
    test::TestClock clock;
    SettingsFiles files;
    SettingsPageState page { files, clock };
    test::FakePermissionsServices fakes;
    std::unique_ptr<PermissionsCard> card;
};

TEST_F(TestNotificationTest, sendsOneNotifyWithTheExactTexts_thenSaysPosted)
{
    click();
    ASSERT_TRUE(test::waitUntil([] { return !notifyCalls().isEmpty(); }));
    ASSERT_TRUE(test::waitUntil([&] { return page.feedback().has_value(); }));
    const QList<QVariantList> calls = notifyCalls();
    ASSERT_EQ(calls.size(), 1);
    // Notify in the desktop notification standard takes eight arguments, with the summary at index
    // 3 and the body at index 4.
    ASSERT_EQ(calls[0].size(), 8);
    EXPECT_EQ(calls[0][3].toString(), QStringLiteral("Zarvo Client"));
    EXPECT_EQ(calls[0][4].toString(), QStringLiteral("Test notification — if you can see this, banners are working."));
    EXPECT_FALSE(page.feedback()->isError);
    EXPECT_TRUE(page.feedback()->text.startsWith(QStringLiteral("Posted.")));
}

TEST_F(TestNotificationTest, withBannersSwitchedOffNothingIsPostedAndTheLineSaysSo)
{
    {
        const test::TestsOwnReads own;
        Preferences::setValue(QStringLiteral("zarvo.systemBanners"), false);
    }
    click();
    // The setting is read on the store's queue, so the line comes after the click.
    ASSERT_TRUE(test::waitUntil([&] { return page.feedback().has_value(); }));
    EXPECT_TRUE(page.feedback()->isError);
    EXPECT_EQ(page.feedback()->text,
        QStringLiteral("No banner was shown: Desktop notifications are switched off in Zarvo's settings."));
    // Checked after the feedback line has come, so the decision is already made and an empty list
    // is not just an early look.
    EXPECT_TRUE(notifyCalls().isEmpty());
    const test::TestsOwnReads own;
    // Puts the setting back to its default, so later tests in the same process can post banners.
    Preferences::remove(QStringLiteral("zarvo.systemBanners"));
}

} // namespace
} // namespace zarvo
