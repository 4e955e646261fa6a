/*
 * Covers the bottom bar at two levels: the pure arithmetic of BottomNavLayout, then the BottomNav
 * widget as rendered, clicked and used from the keyboard. The widget tests use a width of 500,
 * which makes each of the five slots 100 wide and lets the pixel positions follow from the layout
 * tests. Choosing a slot only emits a route; the current page changes through setCurrent(), which
 * these tests call themselves where they need it.
 */
#include "ZarvoClient/UI/Shell/BottomNav.h"
#include "Render.h"
#include "TestSupport.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Shell/BottomNavLayout.h"

#include <QAbstractButton>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace zarvo;

TEST(BottomNavLayout, activeSlot_notificationsShowsAsSettingsAndCentresFollowTheWidth)
{
    const struct
    {
        AppPage page;
        int index;
        // With five equal slots, a centre is width / 5 * (index + 0.5): at 500, index 3 gives 100
        // * 3.5 = 350. Notifications has no slot of its own and shares index 1 with settings.
        qreal centre;
    } cases[] = {
        { AppPage::profile, 0, 50 },
        { AppPage::settings, 1, 150 },
        { AppPage::notifications, 1, 150 },
        { AppPage::network, 2, 250 },
        { AppPage::widgets, 3, 350 },
        { AppPage::files, 4, 450 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.page).toStdString());
        EXPECT_EQ(BottomNavLayout::activeIndex(c.page), c.index);
        EXPECT_DOUBLE_EQ(BottomNavLayout::activeX(500, c.index), c.centre);
    }
}

TEST(BottomNavLayout, surface_notchIs74PointsAroundTheBubbleAndPiecesNeverNegative)
{
    const struct
    {
        const char* name;
        qreal width;
        qreal activeX;
        qreal left;
        qreal right;
        // The notch reaches 37 to either side of activeX. At 500 with activeX 250, the left piece
        // is 250 - 37 = 213, the right one starts at 287 and is 500 - 287 = 213 wide. At 100 with
        // activeX 10, the left piece would be -27 and is held at 0; with activeX 90, the right one
        // would start at 127 and is held at 100, leaving width 0.
        qreal rightX;
    } cases[] = {
        { "network at 500", 500, 250, 213, 213, 287 },
        { "profile at 500", 500, 50, 13, 413, 87 },
        { "files at 500", 500, 450, 413, 13, 487 },
        { "profile at 100", 100, 10, 0, 53, 47 },
        { "files at 100", 100, 90, 53, 0, 100 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto surface = BottomNavLayout::surface(c.width, c.activeX);
        EXPECT_DOUBLE_EQ(surface.leftWidth, c.left);
        EXPECT_DOUBLE_EQ(surface.rightWidth, c.right);
        EXPECT_DOUBLE_EQ(surface.rightX, c.rightX);
    }
}

TEST(BottomNavLayout, route_profileSlotLeadsToTheAccountGate)
{
    EXPECT_EQ(BottomNavLayout::route(AppPage::profile), AppRoute::accounts());
    for (const AppPage page : { AppPage::settings, AppPage::network, AppPage::widgets, AppPage::files }) {
        SCOPED_TRACE(rawValue(page).toStdString());
        EXPECT_EQ(BottomNavLayout::route(page), AppRoute::app(page));
    }
}

namespace {

constexpr int top = BottomNav::overhang;
const QColor bubbleColour = Theme::rgb(80, 180, 212);
const QColor titleColour = Theme::rgb(79, 220, 255);

// Counts bubble-coloured pixels in a 40 by 30 box centred on a slot, 1200 pixels in all. The
// callers ask for more than 400 of them, which leaves room for the icon and smooth edges, and for
// exactly 0 where no bubble belongs.
int bubblePixelsAround(const QImage& image, int centreX)
{
    return test::countNear(image, QRect(centreX - 20, top + 5, 40, 30), bubbleColour, 200, 30);
}

} // namespace

TEST(BottomNav, render_bubbleNotchTitleAndUnreadDotFollowTheCurrentPage)
{
    const struct
    {
        const char* name;
        AppPage page;
        int bubbleX;
        int otherX;
        Qt::LayoutDirection direction;
    } cases[] = {
        { "network", AppPage::network, 250, 150, Qt::LeftToRight },
        { "notifications", AppPage::notifications, 150, 250, Qt::LeftToRight },
        { "profile", AppPage::profile, 50, 250, Qt::LeftToRight },
        { "profile-rtl", AppPage::profile, 450, 50, Qt::RightToLeft },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BottomNav bar;
        bar.setLayoutDirection(c.direction);
        bar.resize(500, bar.sizeHint().height());
        bar.setCurrent(c.page);
        bar.setUnreadNotifications(3);
        const QImage image = test::render(bar, QStringLiteral("bottom-nav-%1").arg(QLatin1String(c.name)));

        EXPECT_GT(bubblePixelsAround(image, c.bubbleX), 400);
        EXPECT_EQ(bubblePixelsAround(image, c.otherX), 0);
        // The title rises below the bubble only.
        EXPECT_GT(test::countNear(image, QRect(c.bubbleX - 50, top + 66, 100, 16), titleColour, 150), 5);
        EXPECT_EQ(test::countNear(image, QRect(c.otherX - 50, top + 66, 100, 16), titleColour, 150), 0);
        // The notch leaves the surface open beside the bubble's foot; elsewhere the surface is dark.
        EXPECT_LT(test::pixel(image, c.bubbleX + 34, top + 88).alpha(), 60);
        EXPECT_GT(test::pixel(image, c.otherX, top + 88).alpha(), 200);
        // One unread dot, on the settings icon wherever that is.
        EXPECT_GT(test::countNear(image, QRect(0, top - 6, 500, 100), Theme::danger(), 200, 30), 10);
    }
}

TEST(BottomNav, render_noDotWithoutUnreadNotifications)
{
    BottomNav bar;
    bar.resize(500, bar.sizeHint().height());
    bar.setCurrent(AppPage::files);
    const QImage image = test::render(bar, QStringLiteral("bottom-nav-files"));
    // Searches the whole image, so a dot drawn over any slot would be found.
    EXPECT_EQ(test::countNear(image, QRect(0, 0, 500, image.height()), Theme::danger(), 200, 30), 0);
}

TEST(BottomNav, tap_asksForTheSlotsRouteAndMovesOnlyWhenTheShellPassesThePageIn)
{
    const struct
    {
        const char* name;
        // Points away from the slot centres show that the whole slot takes the click: 360 lies in
        // the fourth slot, 300 to 400. Mirrored, x = 40 counts as 460 and falls in files.
        int x;
        Qt::LayoutDirection direction;
        AppRoute route;
    } cases[] = {
        { "profile slot", 40, Qt::LeftToRight, AppRoute::accounts() },
        { "settings slot", 150, Qt::LeftToRight, AppRoute::app(AppPage::settings) },
        { "widgets slot", 360, Qt::LeftToRight, AppRoute::app(AppPage::widgets) },
        { "files slot", 490, Qt::LeftToRight, AppRoute::app(AppPage::files) },
        { "right-to-left files slot", 40, Qt::RightToLeft, AppRoute::app(AppPage::files) },
        { "right-to-left profile slot", 460, Qt::RightToLeft, AppRoute::accounts() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BottomNav bar;
        bar.setLayoutDirection(c.direction);
        bar.resize(500, bar.sizeHint().height());
        QSignalSpy chosen(&bar, &BottomNav::routeChosen);
        QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(c.x, 60));
        ASSERT_EQ(chosen.count(), 1);
        EXPECT_EQ(chosen.at(0).at(0).value<AppRoute>(), c.route);
        // The click must not move the bar by itself. It still reports network, its page before any
        // setCurrent(), until the owner passes in a new one.
        EXPECT_EQ(bar.current(), AppPage::network);
    }
}

TEST(BottomNav, eachSlotIsANamedFocusableButton_SpaceAsksForItsRoute_TabWalksThemInOrder)
{
    const struct
    {
        AppPage page;
        const char* name;
        AppRoute route;
    } cases[] = {
        { AppPage::profile, "Profile", AppRoute::accounts() },
        { AppPage::settings, "Settings", AppRoute::app(AppPage::settings) },
        { AppPage::network, "Network", AppRoute::app(AppPage::network) },
        { AppPage::widgets, "Widgets", AppRoute::app(AppPage::widgets) },
        { AppPage::files, "Files", AppRoute::app(AppPage::files) },
    };
    BottomNav bar;
    bar.resize(500, bar.sizeHint().height());
    bar.setUnreadNotifications(2);
    bar.show();
    bar.activateWindow();
    // Keyboard focus needs an active window; without this wait the focusWidget() checks below
    // could read null.
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &bar; }));
    EXPECT_EQ(bar.accessibleName(), QStringLiteral("Pages"));
    QAbstractButton* previous = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QAbstractButton* item = bar.item(c.page);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->accessibleName(), QString::fromLatin1(c.name));
        EXPECT_TRUE(item->focusPolicy() & Qt::TabFocus);
        // The earlier rounds have already pressed other slots, yet network must still be the one
        // described as current. The unread count belongs to the settings item alone.
        EXPECT_EQ(item->accessibleDescription().contains(QStringLiteral("Current page")), c.page == AppPage::network);
        EXPECT_EQ(item->accessibleDescription().contains(QStringLiteral("2 unread")), c.page == AppPage::settings);
        // From the second row on, focus must arrive by Tab from the item before, so the order of
        // the table is the expected tab order. The first row has no predecessor and is given the
        // focus directly.
        if (previous) {
            QTest::keyClick(previous, Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), item);
        } else {
            item->setFocus();
        }
        QSignalSpy chosen(&bar, &BottomNav::routeChosen);
        QTest::keyClick(item, Qt::Key_Space);
        ASSERT_EQ(chosen.count(), 1);
        EXPECT_EQ(chosen.at(0).at(0).value<AppRoute>(), c.route);
        previous = item;
    }
}
