/*
 * Exercises the notification card on a real NetworkPage: a delivered record reaches the model, the
 * page puts up a card, and advancing the fixture's clock runs out its wait. The checks compare the
 * id on the visible card with the model's latest record, since the two part when the card is
 * withheld or the main panel is left. The last test needs no page and runs BootTimeClock on real
 * milliseconds.
 */
#include "ZarvoClient/UI/Features/Connection/NotificationToast.h"
#include "PageFixture.h"
#include "Render.h"
#include "ZarvoClient/UI/Components/DismissButton.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Features/Connection/BootTimeClock.h"

#include <QAbstractButton>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using namespace std::chrono_literals;
using NetworkRules::Subview;
using test::PageFixture;

// Loads a startup payload during construction, so a test can deliver records straight away. A test
// that needs another account calls activate again, which replaces the payload.
struct ToastFixture : PageFixture
{
    ToastFixture() { activate(); }

    std::optional<qint64> shownId() const
    {
        const NotificationToast* toast = page->shownToast();
        return toast ? std::optional(toast->recordId()) : std::nullopt;
    }
    // Read from the model and not from the page, so it can still hold an id when no card is up.
    std::optional<qint64> latestId() const
    {
        const auto& latest = harness.model.notifications().latestNotification();
        return latest ? std::optional(latest->id) : std::nullopt;
    }
};

TEST(NotificationToast, shows_the_newest_record_clear_of_the_time_and_the_button_and_clears_it_after_its_wait)
{
    ToastFixture fixture;
    fixture.notify(7, Severity::success, QStringLiteral("Connected to the office network"));
    // Fatal, because the lines below use shownToast() without checking it for null.
    ASSERT_EQ(fixture.shownId(), 7);
    const QImage image = fixture.render(QStringLiteral("network-toast"));
    const NotificationToast* toast = fixture.page->shownToast();
    EXPECT_EQ(toast->tint(), NetworkRules::notificationTint(Severity::success));
    EXPECT_EQ(fixture.text("toastMessage"), QStringLiteral("Connected to the office network"));
    EXPECT_EQ(toast->findChild<QAbstractButton*>(QStringLiteral("toastBody"))->accessibleName(),
        QStringLiteral("Connected to the office network"));
    // The tinted border runs along the card's left edge.
    const QRect border(toast->x(), toast->y() + 20, 2, toast->height() - 40);
    // The strip is two pixels wide and leaves out the top and bottom 20 pixels of the card.
    EXPECT_GT(test::countNear(image, border, toast->tint(), 20, 60), 0);
    // The message is drawn in the primary text colour, not a button's.
    const QWidget* message = toast->findChild<QWidget*>(QStringLiteral("toastMessage"));
    // A widget's own position is relative to its parent, so the origin is mapped to the page,
    // whose coordinates the rendered image uses.
    const QRect messageArea(message->mapTo(fixture.page.get(), QPoint(0, 0)), message->size());
    // More than 20 matching pixels are required, so a stray one does not pass for text.
    EXPECT_GT(test::countNear(image, messageArea, Theme::textPrimary(), 120, 40), 20);
    // It covers neither the connection time nor the power button.
    const QRect card(toast->mapTo(fixture.page.get(), QPoint(0, 0)), toast->size());
    for (const char* name : { "connectionTime", "powerButton" }) {
        SCOPED_TRACE(name);
        const QWidget* covered = fixture.shown(name);
        ASSERT_TRUE(covered);
        EXPECT_FALSE(card.intersects(QRect(covered->mapTo(fixture.page.get(), QPoint(0, 0)), covered->size())));
    }
    EXPECT_TRUE(fixture.page->rect().contains(card));

    // The two steps pin the boundary: one millisecond before the full duration the record is still
    // there, and at exactly the duration it is gone.
    fixture.clock.advance(NetworkPage::toastDuration - 1ms);
    EXPECT_EQ(fixture.latestId(), 7);
    fixture.clock.advance(1ms);
    EXPECT_EQ(fixture.latestId(), std::nullopt);
    EXPECT_EQ(fixture.shownId(), std::nullopt);
    // Running out of time clears the card but does not mark the record as read.
    EXPECT_EQ(fixture.harness.model.notifications().unreadNotifications(), 1);
}

TEST(NotificationToast, a_newer_record_gets_its_own_full_wait)
{
    ToastFixture fixture;
    const auto half = NetworkPage::toastDuration / 2;
    fixture.notify(1, Severity::info, QStringLiteral("first"));
    fixture.clock.advance(half);
    fixture.notify(2, Severity::warning, QStringLiteral("second"));
    EXPECT_EQ(fixture.shownId(), 2);
    // With a duration D, the second record arrives at D/2 and this step ends at D + 1 s, when the
    // second is only D/2 + 1 s old. The next step brings its age to exactly D. Using D - half
    // instead of half keeps that sum exact even if the division rounded down.
    fixture.clock.advance(NetworkPage::toastDuration - half + 1s); // past the first record's wait
    EXPECT_EQ(fixture.latestId(), 2);
    fixture.clock.advance(half - 1s);
    EXPECT_EQ(fixture.latestId(), std::nullopt);
}

TEST(NotificationToast, a_wait_spanning_a_suspend_ends_on_waking)
{
    // The toast's clock counts time asleep: one jump across a night's suspend ends the wait at once.
    ToastFixture fixture;
    fixture.notify(3, Severity::info, QStringLiteral("before sleep"));
    fixture.clock.advance(5s);
    fixture.clock.advance(8h);
    EXPECT_EQ(fixture.latestId(), std::nullopt);
    EXPECT_EQ(fixture.shownId(), std::nullopt);
}

TEST(NotificationToast, leaving_the_main_panel_hides_the_card_and_coming_back_starts_a_new_wait)
{
    ToastFixture fixture;
    fixture.notify(4, Severity::info, QStringLiteral("hello"));
    fixture.clock.advance(NetworkPage::toastDuration - 1s);
    fixture.page->setSubview(Subview::speed);
    EXPECT_EQ(fixture.shownId(), std::nullopt);
    fixture.notify(5, Severity::info, QStringLiteral("while away"));
    EXPECT_EQ(fixture.shownId(), std::nullopt);
    // Record 4 had one second left when the panel changed. Had its wait kept running, it would
    // have ended within these 20 s and could have cleared the newer record.
    fixture.clock.advance(20s);
    EXPECT_EQ(fixture.latestId(), 5);

    fixture.page->setSubview(Subview::main);
    EXPECT_EQ(fixture.shownId(), 5);
    // The time spent away counts for nothing: after the return the record lasts a full duration
    // again.
    fixture.clock.advance(NetworkPage::toastDuration - 1s);
    EXPECT_EQ(fixture.latestId(), 5);
    fixture.clock.advance(1s);
    EXPECT_EQ(fixture.latestId(), std::nullopt);

    // Another page works the same way.
    fixture.notify(6, Severity::info, QStringLiteral("again"));
    fixture.page->hide();
    fixture.clock.advance(20s);
    EXPECT_EQ(fixture.latestId(), 6);
}

TEST(NotificationToast, the_body_opens_the_notifications_page_and_the_cross_only_dismisses)
{
    {
        ToastFixture fixture;
        fixture.notify(8, Severity::info, QStringLiteral("open me"));
        fixture.page->shownToast()->findChild<QAbstractButton*>(QStringLiteral("toastBody"))->click();
        EXPECT_EQ(fixture.harness.model.route(), AppRoute::app(AppPage::notifications));
        // Opening through the body marks the record as read, whereas the cross below leaves it
        // unread and the route unchanged. Both clear the latest record and take the card down.
        EXPECT_EQ(fixture.harness.model.notifications().unreadNotifications(), 0);
        EXPECT_EQ(fixture.latestId(), std::nullopt);
        EXPECT_EQ(fixture.shownId(), std::nullopt);
    }
    {
        ToastFixture fixture;
        const AppRoute before = fixture.harness.model.route();
        fixture.notify(9, Severity::info, QStringLiteral("close me"));
        fixture.page->shownToast()->findChild<DismissButton*>()->click();
        EXPECT_EQ(fixture.harness.model.route(), before);
        EXPECT_EQ(fixture.harness.model.notifications().unreadNotifications(), 1);
        EXPECT_EQ(fixture.latestId(), std::nullopt);
        EXPECT_EQ(fixture.shownId(), std::nullopt);
    }
}

TEST(NotificationToast, a_record_repeating_the_issue_banner_is_withheld)
{
    ToastFixture fixture;
    AccountRecord revoked = test::account(QStringLiteral("ann@acme.example"));
    revoked.revoked = true;
    // Replaces the constructor's payload with a revoked account, so that connect() ends in the
    // error state the issue banner needs.
    fixture.activate(test::profileAt(QStringLiteral("/p/office.ovpn")), revoked);
    fixture.harness.model.connection().connect();
    ASSERT_EQ(fixture.harness.model.connection().connectionState(), ConnectionState::error);
    // While the issue is up, an error record is withheld even with unrelated text, but a warning
    // only when it repeats the banner. The second row's odd capitals, extra spaces and line break
    // mean an exact string comparison would not be enough.
    const struct
    {
        Severity severity;
        const char* message;
        bool shown;
    } cases[] = {
        { Severity::error, "Something else failed", false },
        { Severity::warning, "  vpn ACCESS   revoked by\nTAVEX.  ", false },
        { Severity::warning, "Your gateway changed", true },
    };
    qint64 id = 20;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.message);
        // Ids run 21, 22, 23, so each row delivers a new record and not a repeat of the last.
        fixture.notify(++id, testCase.severity, QString::fromLatin1(testCase.message));
        EXPECT_EQ(fixture.shownId().has_value(), testCase.shown);
    }
}

TEST(NotificationToast, a_card_beside_an_issue_banner_leaves_the_banner_readable)
{
    ToastFixture fixture;
    AccountRecord revoked = test::account(QStringLiteral("ann@acme.example"));
    revoked.revoked = true;
    fixture.activate(test::profileAt(QStringLiteral("/p/office.ovpn")), revoked);
    fixture.harness.model.connection().connect();
    ASSERT_EQ(fixture.harness.model.connection().connectionState(), ConnectionState::error);
    // As short as the page is in the window, where the banner reaches down to the foot.
    fixture.page->resize(500, 460);
    // Lets the pending layout work for the new size run before the card is placed.
    QCoreApplication::processEvents();
    fixture.notify(31, Severity::warning, QStringLiteral("Your gateway changed"));
    ASSERT_EQ(fixture.shownId(), 31);
    fixture.render(QStringLiteral("network-toast-beside-issue"));
    const QWidget* banner = fixture.shown("connectionIssueBanner");
    ASSERT_TRUE(banner);
    const NotificationToast* toast = fixture.page->shownToast();
    const QRect card(toast->mapTo(fixture.page.get(), QPoint(0, 0)), toast->size());
    EXPECT_FALSE(card.intersects(QRect(banner->mapTo(fixture.page.get(), QPoint(0, 0)), banner->size())));
    EXPECT_FALSE(card.intersects(QRect(
        fixture.shown("powerButton")->mapTo(fixture.page.get(), QPoint(0, 0)), fixture.shown("powerButton")->size())));
    // Without this check the card could pass the overlap checks by lying partly outside the page.
    EXPECT_TRUE(fixture.page->rect().contains(card));
}

TEST(BootTimeClock, runs_a_wait_on_the_gui_thread_unless_its_context_went_first)
{
    bool ran = false;
    QObject context;
    BootTimeClock::shared().after(10ms, &context, [&] { ran = true; });
    ASSERT_TRUE(test::waitUntil([&] { return ran; }));

    bool ranForGone = false;
    bool ranAfter = false;
    {
        QObject gone;
        // The context dies at the end of this block, before the event loop runs again, so the
        // pending callback must be dropped.
        BootTimeClock::shared().after(10ms, &gone, [&] { ranForGone = true; });
    }
    // This later, longer wait is the yardstick: once its 30 ms are up, the 10 ms one would have
    // had its turn. Checking ranForGone straight away would prove nothing.
    BootTimeClock::shared().after(30ms, &context, [&] { ranAfter = true; });
    ASSERT_TRUE(test::waitUntil([&] { return ranAfter; }));
    EXPECT_FALSE(ranForGone);
}

} // namespace
} // namespace zarvo
