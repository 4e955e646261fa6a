/*
 * Tests the settings page as a whole: its bell, the order and opening of its cards, its feedback
 * line, focus marks and drawn pixels. Services and model state are mostly arranged on the harness
 * first, because the page is built at the first find() or page() call and takes its cards from the
 * services given by then. Tests that check geometry or pixels also show the page and process
 * events, so that layout has run before positions are measured. Feedback timing follows the
 * harness's test clock, while card and fade animations are set to zero length where they would get
 * in the way.
 */
#include "CardServiceFakes.h"
#include "Render.h"
#include "SettingsFakes.h"
#include "TestSupport.h"
#include "ZarvoClient/UI/Components/ExpandableCard.h"
#include "ZarvoClient/UI/Components/InlineFeedback.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Features/Settings/Permissions/PermissionsCard.h"

#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>

namespace zarvo {
namespace {

using namespace std::chrono_literals;
using test::SettingsHarness;

// The account arrives through the startup payload; the route is set afterwards, so the model ends
// on the settings page whatever route the load left.
void signIn(test::ModelHarness& harness)
{
    harness.services.edit(
        [](auto& script) { script.payload.activeAccount = test::account(QStringLiteral("u@x.test")); });
    harness.loadStartupPayload();
    harness.model.setRoute(AppRoute::app(AppPage::settings));
}

// This toggles rather than opens, so it belongs on a page whose cards are still folded; a second
// call would close them again. The zero duration is set before the toggle so that the card reaches
// its full height at once.
void expandAll(SettingsPage& page)
{
    for (ExpandableCard* card : page.findChildren<ExpandableCard*>()) {
        card->setAnimationDuration(0);
        card->toggle();
    }
}

TEST(SettingsPageTest, TheBellShowsUnreadNotificationsAndOpensThem)
{
    SettingsHarness h;
    signIn(h.harness);
    auto* dot = h.find<QWidget>(QStringLiteral("unreadDot"));
    ASSERT_NE(dot, nullptr);
    // The page is never shown in this test, so isVisible() would be false for every child.
    // isHidden() tells whether the dot itself was hidden.
    EXPECT_TRUE(dot->isHidden());

    h.harness.model.notifications().setUnreadNotifications(2);
    // A latest notification is set as well, so that opening the list can be seen to clear it along
    // with the count.
    NotificationRecord record;
    record.id = 7;
    record.message = QStringLiteral("Certificate renewed");
    h.harness.model.notifications().setLatestNotification(record);
    EXPECT_FALSE(dot->isHidden());

    h.find<QToolButton>(QStringLiteral("notificationsBell"))->click();
    EXPECT_EQ(h.harness.model.route(), AppRoute::app(AppPage::notifications));
    EXPECT_EQ(h.harness.model.notifications().unreadNotifications(), 0);
    EXPECT_FALSE(h.harness.model.notifications().latestNotification().has_value());
    EXPECT_TRUE(dot->isHidden());
}

TEST(SettingsPageTest, TheTunnelServiceLinkIsTakenByThePermissionsCardOnce)
{
    SettingsHarness h;
    test::FakePermissionsServices permissions;
    // Given before the page is built, because the permissions card is made only when this service
    // is there.
    h.services.permissions = [&permissions] { return permissions.services(); };
    signIn(h.harness);
    // Starting from another page makes the route change below visible.
    h.harness.model.setRoute(AppRoute::app(AppPage::network));
    // The request is made while no settings page exists, so it has to wait in the model until
    // find() builds one.
    h.harness.model.openTunnelServiceSettings();
    EXPECT_EQ(h.harness.model.route(), AppRoute::app(AppPage::settings));

    auto* card = h.find<PermissionsCard>(QStringLiteral("permissionsCard"));
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->card().isExpanded());
    // Building the page took up the request: the card is open and the enable was asked for once.
    EXPECT_EQ(permissions.tunnelServiceEnables.size(), 1);
    // The next visit's page enables nothing by itself.
    SettingsPage again(h.pageModel, h.services, h.clock);
    EXPECT_EQ(permissions.tunnelServiceEnables.size(), 1);
}

// The line is the column's last item, under the cards, where it covers no text of theirs.
TEST(SettingsPageTest, TheFeedbackLineIsTheColumnsLastItemAndCoversNoText)
{
    SettingsHarness h;
    auto* line = h.find<InlineFeedback>(QStringLiteral("settingsFeedback"));
    ASSERT_NE(line, nullptr);
    line->setFadeDuration(0);
    SettingsPage& page = h.page();
    page.resize(500, 600);
    expandAll(page);
    page.show();
    EXPECT_FALSE(line->isVisible());

    page.state().show(QStringLiteral("A test notification was sent. If none shows, notifications may be off for "
                                     "Zarvo Client in the desktop's settings."));
    QCoreApplication::processEvents();
    EXPECT_TRUE(line->isVisible());
    QLayout* column = h.find<QWidget>(QStringLiteral("settingsColumn"))->layout();
    QWidget* last = nullptr;
    // Layout items such as spacers have no widget and are passed over, so this finds the last
    // widget even if a stretch follows it.
    for (int index = 0; index < column->count(); ++index)
        if (QWidget* item = column->itemAt(index)->widget())
            last = item;
    EXPECT_EQ(last, line);
    // Both rectangles are mapped into the page's coordinates, since the labels and the line have
    // different parents.
    const QRect shown(line->mapTo(&page, QPoint(0, 0)), line->size());
    // The line itself, hidden labels and empty ones are left out, as they have no text that could
    // be covered.
    for (const QLabel* text : page.findChildren<QLabel*>()) {
        if (text == line || !text->isVisible() || text->text().isEmpty())
            continue;
        EXPECT_FALSE(QRect(text->mapTo(&page, QPoint(0, 0)), text->size()).intersects(shown))
            << text->text().toStdString();
    }
    test::render(page, QStringLiteral("settings-feedback-last"));

    // The confirmation is still up after 1 s when the error replaces it, so the error's countdown
    // starts here and not at the first message.
    h.clock.advance(1s);
    h.page().state().show(QStringLiteral("Could not save"), true);
    EXPECT_EQ(line->text(), QStringLiteral("Could not save"));
    EXPECT_TRUE(line->isError());
    // An error outlasts a confirmation, so its next step can be read.
    h.clock.advance(SettingsPageState::feedbackDuration);
    EXPECT_TRUE(line->isVisible());
    // Adds up to exactly the error's duration since it was shown, the moment at which the line
    // must go.
    h.clock.advance(SettingsPageState::errorFeedbackDuration - SettingsPageState::feedbackDuration);
    EXPECT_FALSE(line->isVisible());
}

// The cards in the column's order, by the title in each header.
QStringList cardTitles(SettingsHarness& h)
{
    QLayout* column = h.find<QWidget>(QStringLiteral("settingsColumn"))->layout();
    QStringList titles;
    for (int index = 0; index < column->count(); ++index) {
        // A card is looked for beneath each column item, so entries without one, such as the
        // feedback line, add no title.
        QWidget* item = column->itemAt(index)->widget();
        auto* card = item ? item->findChild<ExpandableCard*>() : nullptr;
        if (card)
            titles.append(card->findChild<QWidget*>(QStringLiteral("cardHeader"))->findChild<QLabel*>()->text());
    }
    return titles;
}

TEST(SettingsPageTest, ThePermissionsAndAboutCardsTakeTheirPlacesWhenTheirServicesAreGiven)
{
    SettingsHarness h;
    test::FakePermissionsServices permissions;
    test::FakeUpdates updates;
    // Both services are set before cardTitles() builds the page; set later, they would come too
    // late for their cards.
    h.services.permissions = [&permissions] { return permissions.services(); };
    h.services.about = [&updates] {
        return AboutCardServices {
            .updates = updates,
            .postQuantumAvailable = [] { return true; },
            .postQuantumDiagnostics = [] { return QString(); },
            .tunnelEngine = [] { return OpenVPNCapability::Report {}; },
            .signatureScanning = [] { return true; },
            .revealDataFolder = [](auto done) { done(true); },
            .uninstall = {},
        };
    };
    // The whole list is compared, so this fixes the order as well: Permissions comes between
    // Notifications and Connection, and About comes last.
    EXPECT_EQ(cardTitles(h),
        (QStringList { QStringLiteral("Startup"), QStringLiteral("Notifications"), QStringLiteral("Permissions"),
            QStringLiteral("Connection"), QStringLiteral("Privacy"), QStringLiteral("About") }));
}

// Draws the page in several states and, where a case names a child, looks for its colour inside
// that child's rectangle. The check proves that the colour is there, not that the shape is right.
TEST(SettingsPageTest, RendersEachCardState)
{
    struct Case
    {
        const char* name;
        std::function<void(SettingsHarness&)> arrange;
        const char* marked; // a child drawn in `colour` in this state only
        QColor colour;
    };
    const std::vector<Case> cases {
        { "folded", {}, nullptr, {} },
        { "unread", [](SettingsHarness& h) { h.harness.model.notifications().setUnreadNotifications(1); }, "unreadDot",
            Theme::danger() },
        { "disconnecting", [](SettingsHarness& h) { h.harness.model.connection().markDisconnectRequested(); },
            "disconnectingNote", Theme::warning() },
        { "statistics and warning",
            [](SettingsHarness& h) {
                // Written before the page is built, so the statistics details are showing from the
                // start.
                test::write(AppPaths::statisticsFile(), "True");
                ProfileRecord office = test::profileAt(QStringLiteral("/p/office.ovpn"), true);
                h.harness.services.edit([&](auto& script) { script.payload.selectedProfile = office; });
                h.harness.loadStartupPayload();
            },
            "statisticsDetails", Theme::textPrimary() },
        { "error line", [](SettingsHarness& h) { h.page().state().show(QStringLiteral("Could not save"), true); },
            "settingsFeedback", Theme::danger() },
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        SettingsHarness h;
        // Most cases arrange the model or files ahead of the page. The error line needs the page's
        // state, so its step builds the page itself.
        if (entry.arrange)
            entry.arrange(h);
        SettingsPage& page = h.page();
        // The height leaves room for the opened cards, as the marked child has to lie inside the
        // drawn image.
        page.resize(500, 1800);
        // Without a fade the error line has its full colour by the time the image is taken.
        page.findChild<InlineFeedback*>()->setFadeDuration(0);
        if (QString::fromLatin1(entry.name) != QStringLiteral("folded"))
            expandAll(page);
        page.show();
        QCoreApplication::processEvents();
        // Blanks become hyphens in the image name: "error line" gives "settings-error-line".
        const QImage image
            = test::render(page, QStringLiteral("settings-") + QString::fromLatin1(entry.name).replace(' ', '-'));
        if (!entry.marked)
            continue;
        auto* marked = page.findChild<QWidget*>(QString::fromLatin1(entry.marked));
        ASSERT_NE(marked, nullptr);
        EXPECT_TRUE(marked->isVisible());
        const QRect area(marked->mapTo(&page, QPoint(0, 0)), marked->size());
        EXPECT_GT(test::countNear(image, area, entry.colour), 0);
    }
}

TEST(SettingsPageTest, EveryControlOfEveryCardShowsWhereTheFocusIs)
{
    SettingsHarness h;
    SettingsPage& page = h.page();
    page.resize(500, 600);
    // Controls inside folded cards would otherwise not be on show for the focus and tab-order
    // checks.
    expandAll(page);
    // Each helper returns a list of offenders. Comparing the joined text with an empty string
    // makes a failure print their names.
    EXPECT_EQ(test::controlsWithoutFocusRing(page).join(QStringLiteral("; ")).toStdString(), "");
    EXPECT_EQ(test::repeatedNames(page).join(QStringLiteral("; ")).toStdString(), "");
    EXPECT_EQ(test::tabStepsAgainstTheScreen(page).join(QStringLiteral("; ")).toStdString(), "");
}

// Opened at the page's foot, a card's content comes into view rather than staying below the page's edge.
TEST(SettingsPageTest, ACardOpenedAtTheFootComesIntoView)
{
    SettingsHarness h;
    SettingsPage& page = h.page();
    // Kept low so that the cards do not all fit and the page has to scroll.
    page.resize(500, 420);
    page.show();
    QCoreApplication::processEvents();
    QList<ExpandableCard*> cards = page.findChildren<ExpandableCard*>();
    ASSERT_FALSE(cards.isEmpty());
    // Picked by position on the page, since findChildren gives no promise about what lies lowest
    // on the screen.
    const auto lowest
        = std::ranges::max_element(cards, {}, [&](ExpandableCard* card) { return card->mapTo(&page, QPoint()).y(); });
    ExpandableCard* last = *lowest;
    auto* scroll = page.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    last->setAnimationDuration(0);
    last->toggle();
    // The scroll may come after the toggle, so the position is polled. In a view 400 high, a card
    // 300 high passes with its top at 100 but not at 150. A card taller than the view cannot fit,
    // so it is enough that its top is not above the view.
    ASSERT_TRUE(test::waitUntil([&] {
        const QRect shown(last->mapTo(scroll->viewport(), QPoint()), last->size());
        return scroll->viewport()->rect().contains(shown)
            || (shown.top() >= 0 && shown.height() > scroll->viewport()->height());
    })) << "the card lies at "
        << last->mapTo(scroll->viewport(), QPoint()).y() << " in a view of " << scroll->viewport()->height();
}

TEST(SettingsPageTest, TheBellIsDrawnWithADotOnlyWhileNotificationsAreUnread)
{
    for (const int unread : { 0, 3 }) {
        SCOPED_TRACE(unread);
        SettingsHarness h;
        // Set before the page is built, so the dot must reflect the starting count and not just
        // later changes.
        h.harness.model.notifications().setUnreadNotifications(unread);
        SettingsPage& page = h.page();
        page.show();
        QCoreApplication::processEvents();
        const QImage image = test::render(page, QStringLiteral("settings-bell-%1").arg(unread));
        auto* bell = page.findChild<QToolButton*>(QStringLiteral("notificationsBell"));
        ASSERT_NE(bell, nullptr);
        // Tight: the bell's own grey is not far from the pale danger colour.
        const int dotPixels
            = test::countNear(image, QRect(bell->mapTo(&page, QPoint(0, 0)), bell->size()), Theme::danger(), 200, 8);
        // Without unread notifications not one pixel may match. With some, a minimum is used
        // because blended edges make an exact count depend on the renderer.
        if (unread == 0)
            EXPECT_EQ(dotPixels, 0);
        else
            EXPECT_GE(dotPixels, 20);
    }
}

} // namespace
} // namespace zarvo
