/*
 * Checks the top bar in two ways: the rules of its style as plain functions, and the widget itself
 * through rendered pixels, mouse clicks and signals. Style tests walk tables of routes or
 * activities. Widget tests either render a lone bar 500 pixels wide or put one in a window of the
 * same width, where animations and closing can be watched. The pixel rectangles depend on that
 * width and on the bar's height of 38, so a change of layout means changing them together.
 */
#include "ZarvoClient/UI/Shell/TopBar.h"
#include "Render.h"
#include "TestSupport.h"
#include "ZarvoClient/UI/Shell/BrandLogo.h"
#include "ZarvoClient/UI/Shell/QKDActivityBar.h"
#include "ZarvoClient/UI/Shell/TopBarButton.h"
#include "ZarvoClient/UI/Shell/TopBarStyle.h"

#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace zarvo;

TEST(TopBarStyle, bottomRule_everyRouteButTheNetworkPage)
{
    const struct
    {
        const char* name;
        AppRoute route;
        bool rule;
    } cases[] = {
        { "network", AppRoute::app(AppPage::network), false },
        { "settings", AppRoute::app(AppPage::settings), true },
        { "files", AppRoute::app(AppPage::files), true },
        { "widgets", AppRoute::app(AppPage::widgets), true },
        { "profile", AppRoute::app(AppPage::profile), true },
        { "notifications", AppRoute::app(AppPage::notifications), true },
        { "accounts", AppRoute::accounts(), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TopBarStyle::showsBottomRule(c.route), c.rule);
    }
}

TEST(TopBarStyle, activityColours_amberWaitingGreenReceivingBlueSending)
{
    const struct
    {
        QKDActivity activity;
        QColor middle;
    } cases[] = {
        { QKDActivity::awaitingApproval, QColor::fromRgbF(1.0f, 0.843f, 0.4f, 0.94f) },
        { QKDActivity::receiving, QColor::fromRgbF(0.431f, 0.945f, 0.612f, 0.94f) },
        { QKDActivity::sending, QColor::fromRgbF(0.361f, 0.886f, 1.0f, 0.92f) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.activity));
        const auto colours = TopBarStyle::activityColours(c.activity);
        // The middle stop carries the activity's colour and is compared exactly, while the first
        // stop must be fully transparent, so the sweep fades in at that end.
        EXPECT_EQ(colours.stops[1], c.middle);
        EXPECT_EQ(colours.stops[0].alpha(), 0);
    }
}

namespace {

// The bar in a window of its own, as the shell holds it.
struct Shown
{
    QWidget window;
    // The window is declared first because the bar takes it as parent; the window then owns the
    // bar and deletes it.
    TopBar* bar = new TopBar(&window);

    Shown()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(bar);
        // The stretch takes the spare height of the 100 pixel window, so the bar stays at the top.
        layout->addStretch(1);
        window.resize(500, 100);
    }
};

// Notes a close event of the object it watches.
class CloseWatcher final : public QObject
{
public:
    // The parent owns the watcher. The flag belongs to the caller and is held by reference, so it
    // must still exist when a close event arrives.
    CloseWatcher(QObject* parent, bool& closed)
        : QObject(parent)
        , m_closed(closed)
    {
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Close)
            m_closed = true;
        // The event is only noted and then passed on, so the window still handles its own close.
        return false;
    }

private:
    bool& m_closed;
};

} // namespace

TEST(TopBar, render_wordmarkGlyphsAndTheRuleOffTheNetworkPage)
{
    const struct
    {
        const char* name;
        AppRoute route;
        bool rule;
    } cases[] = {
        { "network", AppRoute::app(AppPage::network), false },
        { "settings", AppRoute::app(AppPage::settings), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TopBar bar;
        bar.resize(500, TopBar::barHeight);
        bar.setRoute(c.route);
        const QImage image = test::render(bar, QStringLiteral("top-bar-%1").arg(QLatin1String(c.name)));
        // The rows run from 0 to 37, so the areas below, starting at row 3 with a height of 35,
        // reach down to the last row.
        ASSERT_EQ(image.height(), 38);
        // The emblem in its colour and the white lettering, left, inside the content row.
        EXPECT_GT(test::countNear(image, QRect(12, 3, 16, 35), BrandLogo::markColor(), 200, 30), 20);
        EXPECT_GT(test::countNear(image, QRect(28, 3, 60, 35), Qt::white, 200, 30), 40);
        // The two glyphs, pale, at the right.
        EXPECT_GT(test::countNear(image, QRect(440, 3, 60, 35), TopBarStyle::glyphColour(false), 40, 50), 10);
        // Column 250 lies between the wordmark on the left and the glyphs on the right, so neither
        // disturbs the sample. The rule would be on row 37, and row 35 gives the bar's own colour
        // for comparison.
        const QColor bottom = test::pixel(image, 250, 37);
        const QColor above = test::pixel(image, 250, 35);
        // The two samples match when there is no rule and differ when there is one, hence the
        // negation.
        EXPECT_EQ(test::near(bottom, above, 6), !c.rule);
    }
}

// Reload and close are controls: their glyphs stand at 3:1 or more against the bar right beside them.
TEST(TopBar, reloadAndCloseGlyphsStandOutFromTheBar)
{
    TopBar bar;
    bar.resize(500, TopBar::barHeight);
    const QImage image = test::render(bar, QStringLiteral("top-bar-glyphs"));
    for (QWidget* glyph : bar.findChildren<TopBarButton*>()) {
        // The button's own coordinates are turned into the bar's, because the pixels are read from
        // an image of the whole bar.
        const QRect area(glyph->mapTo(&bar, QPoint()), glyph->size());
        // Two pixels left of the button, at half its height, lies the bar's background. A button
        // starting at x = 470 would be compared with the pixel at x = 468.
        const QColor beside = test::pixel(image, area.left() - 2, area.center().y());
        double strongest = 0;
        // The strongest pixel is what counts, since the edges of a thin glyph blend into the
        // background and an average would rate it too low.
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                strongest = std::max(strongest, test::contrast(test::pixel(image, x, y), beside));
        EXPECT_GE(strongest, 3.0) << glyph->accessibleName().toStdString();
    }
}

TEST(TopBar, reloadAndCloseShowWhereTheFocusIs)
{
    TopBar bar;
    bar.resize(500, TopBar::barHeight);
    // The controls found without a ring are joined into one text, so a failure prints which ones
    // they are.
    EXPECT_EQ(test::controlsWithoutFocusRing(bar).join(QStringLiteral("; ")).toStdString(), "");
}

TEST(TopBar, activity_sweepExistsOnlyWhileATransferRunsAndKeepsGoingAcrossPhases)
{
    Shown shown;
    shown.window.show();
    EXPECT_EQ(shown.bar->activityBar(), nullptr);

    shown.bar->setActivity(QKDActivity::awaitingApproval);
    QKDActivityBar* sweep = shown.bar->activityBar();
    ASSERT_NE(sweep, nullptr);
    // The sweep takes the full width and the bottom three rows: 38 less 3 puts its top at 35.
    EXPECT_EQ(sweep->geometry(), QRect(0, 35, 500, 3));
    const qreal start = sweep->offset();
    EXPECT_TRUE(test::waitUntil([&] { return sweep->offset() > start + 0.2; }));
    const QImage amber = test::render(*shown.bar, QStringLiteral("top-bar-awaiting-approval"));
    const auto amberColours = TopBarStyle::activityColours(QKDActivity::awaitingApproval);
    EXPECT_GT(test::countNear(amber, QRect(0, 35, 500, 3), amberColours.stops[1], 60, 60), 5);

    shown.bar->setActivity(QKDActivity::receiving);
    // The same object must survive the change of phase; a new one would start its movement again
    // from the beginning.
    EXPECT_EQ(shown.bar->activityBar(), sweep);
    EXPECT_EQ(sweep->activity(), QKDActivity::receiving);

    shown.bar->setActivity(QKDActivity::idle);
    EXPECT_EQ(shown.bar->activityBar(), nullptr);
    shown.bar->setActivity(QKDActivity::sending);
    ASSERT_NE(shown.bar->activityBar(), nullptr);
    // A new sweep begins left of the bar, with an offset below zero. The offset is checked rather
    // than the pointer, because a new object may be given the address of the deleted one.
    EXPECT_LT(shown.bar->activityBar()->offset(), 0);
}

TEST(TopBar, reload_eachPressAsksAgainAndTheFirstFinishStopsTheSpin)
{
    Shown shown;
    shown.window.show();
    QSignalSpy asked(shown.bar, &TopBar::reloadRequested);
    QTest::mouseClick(shown.bar->reloadButton(), Qt::LeftButton);
    EXPECT_TRUE(shown.bar->isRefreshing());
    EXPECT_TRUE(test::waitUntil([&] { return shown.bar->reloadButton()->rotation() > 10; }));
    // This press comes while the glyph is still turning, and it must send a second request instead
    // of being ignored.
    QTest::mouseClick(shown.bar->reloadButton(), Qt::LeftButton);
    EXPECT_EQ(asked.count(), 2);
    // One finish ends the spin although two requests were sent, so finishes are not matched to
    // presses. The refreshing state ends at once, while the glyph may take a moment to turn back
    // to 0.
    shown.bar->finishReload();
    EXPECT_FALSE(shown.bar->isRefreshing());
    EXPECT_TRUE(test::waitUntil([&] { return shown.bar->reloadButton()->rotation() == 0; }));
}

// The close button closes the window as the window manager's close does, so the window alone decides whether
// the program goes on hidden.
TEST(TopBar, close_closesTheWindowAsTheWindowManagerWould)
{
    Shown shown;
    bool closed = false;
    shown.window.installEventFilter(new CloseWatcher(&shown.window, closed));
    shown.window.show();
    // The click waits until the window is really on screen, within a time limit, so that the later
    // check for invisibility means the click hid it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window, zarvo::test::waitCeilingMs));
    QTest::mouseClick(shown.bar->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(shown.window.isVisible());
    // Being invisible is not enough, since a plain hide() would do that too; the close event shows
    // that the window was asked to close.
    EXPECT_TRUE(closed);
}

TEST(TopBar, glyphColour_whiteUnderThePointerElsePale)
{
    EXPECT_EQ(TopBarStyle::glyphColour(true), QColor(Qt::white));
    // The pale colour is fully opaque, so what lies behind the glyph does not alter it.
    EXPECT_EQ(TopBarStyle::glyphColour(false).alpha(), 255);
}
