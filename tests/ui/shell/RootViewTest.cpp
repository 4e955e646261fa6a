/*
 * Checks how RootView chooses between the start-up screen, the account gate and the shell with its
 * pages, and what surrounds them: banners, the window menu, shortcuts and keyboard focus. A test
 * hands in pages or makers, steers with setRoute(route, has account) and then reads the shown
 * content, signals, focus or rendered pixels. Order matters in many of them, because views are
 * made on demand, replaced while on show, or handed in after the bars exist. The last test drives
 * LoadingScreen by itself with a busy period of zero.
 */
#include "ZarvoClient/UI/Shell/RootView.h"
#include "Render.h"
#include "TestSupport.h"
#include "ZarvoClient/UI/Components/Banner.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Shell/BottomNav.h"
#include "ZarvoClient/UI/Shell/LoadingScreen.h"
#include "ZarvoClient/UI/Shell/TopBar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>

#include <gtest/gtest.h>

using namespace zarvo;

namespace {

// Makes a stand-alone label whose object name identifies it in shown(). It has no parent; the
// tests hand it to the root and do not delete it themselves.
QLabel* named(const QString& name)
{
    auto* label = new QLabel(name);
    label->setObjectName(name);
    return label;
}

// Gives an empty string both when there is no content and when the content has no name, so an
// expected "" means only that none of the named views is showing.
QString shown(const RootView& root)
{
    const QWidget* content = root.shownContent();
    return content ? content->objectName() : QString();
}

} // namespace

TEST(RootView, route_accountGateWithoutAnAccountElseThePageOrTheStartUpScreen)
{
    const struct
    {
        const char* name;
        AppRoute route;
        bool account;
        QString content;
        bool shell;
    } cases[] = {
        { "page without an account", AppRoute::app(AppPage::settings), false, "gate", false },
        { "accounts", AppRoute::accounts(), true, "gate", false },
        { "settings page", AppRoute::app(AppPage::settings), true, "settings", true },
        { "network page", AppRoute::app(AppPage::network), true, "network", true },
        { "page not built yet", AppRoute::app(AppPage::files), true, "", true },
        { "boot", AppRoute::boot(), true, "", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RootView root;
        root.setAccountGateMaker([] { return named("gate"); });
        root.setPageView(AppPage::network, named("network"));
        root.setPageView(AppPage::settings, named("settings"));
        root.setRoute(c.route, c.account);
        EXPECT_EQ(root.showsShell(), c.shell);
        // The start-up screen is not one of the views handed in here, so its name is left to the
        // account gate test; for boot, this one checks only that the shell is hidden.
        if (c.route.kind != AppRoute::Kind::boot) {
            EXPECT_EQ(shown(root), c.content);
        }
        if (c.shell) {
            EXPECT_EQ(root.bottomNav()->current(), c.route.page);
        }
    }
}

TEST(RootView, pageMaker_makesThePageOnItsFirstVisitOnly_andAViewHandedInWins)
{
    RootView root;
    root.setAccountGateMaker([] { return named("gate"); });
    QStringList made;
    // Builds a maker that notes its name each time it is called. The made list is thus a full
    // history of the calls, and a page built twice would appear in it twice.
    const auto maker = [&made](const QString& name) {
        return [&made, name] {
            made.append(name);
            return named(name);
        };
    };
    root.setPageMaker(AppPage::network, maker(QStringLiteral("network")));
    root.setPageMaker(AppPage::files, maker(QStringLiteral("files")));
    root.setPageMaker(AppPage::settings, maker(QStringLiteral("made settings")));
    root.setPageView(AppPage::settings, named("settings"));
    // Behind the account gate nothing is made.
    root.setRoute(AppRoute::app(AppPage::network), false);
    EXPECT_TRUE(made.isEmpty());

    const struct
    {
        AppPage page;
        QString content;
        // The list is cumulative. Settings adds nothing because its view was handed in, and the
        // second visit to network adds nothing because the first view is kept.
        QStringList madeSoFar;
    } visits[] = {
        { AppPage::network, "network", { "network" } },
        { AppPage::settings, "settings", { "network" } },
        { AppPage::files, "files", { "network", "files" } },
        { AppPage::network, "network", { "network", "files" } },
    };
    for (const auto& visit : visits) {
        SCOPED_TRACE(rawValue(visit.page).toStdString());
        root.setRoute(AppRoute::app(visit.page), true);
        EXPECT_EQ(shown(root), visit.content);
        EXPECT_EQ(made, visit.madeSoFar);
    }
    // A page that has its view keeps it; a maker set for the page on show makes it at once.
    root.setPageMaker(AppPage::network, maker(QStringLiteral("network again")));
    EXPECT_EQ(shown(root), QStringLiteral("network"));
    EXPECT_FALSE(made.contains(QStringLiteral("network again")));
    // The route comes before the maker here, so the page is on show with nothing to fill it.
    // Setting the maker must build it then, since no further route change will come to trigger it.
    root.setRoute(AppRoute::app(AppPage::widgets), true);
    root.setPageMaker(AppPage::widgets, maker(QStringLiteral("widgets")));
    EXPECT_EQ(shown(root), QStringLiteral("widgets"));
}

// The start-up screen drops the gate it covers; the pages leave it; it is made again when it shows again.
TEST(RootView, accountGate_droppedUnderTheStartUpScreenAndMadeAgainWhenItComesBack)
{
    RootView root;
    int made = 0;
    root.setAccountGateMaker([&made] {
        ++made;
        return named("gate");
    });
    // The root starts on the gate, so setting the maker already makes the first one, before any
    // route is given.
    EXPECT_EQ(made, 1);
    // QPointer turns null when its object is destroyed, which lets the test see the deletion
    // without touching a dead widget.
    const QPointer<QWidget> first = root.shownContent();
    ASSERT_TRUE(first);

    // Start-up without an account keeps showing the gate; only with an account does the loading
    // screen take over and the gate go.
    root.setRoute(AppRoute::boot(), false);
    EXPECT_EQ(shown(root), QStringLiteral("gate"));
    root.setRoute(AppRoute::boot(), true);
    EXPECT_EQ(shown(root), QStringLiteral("loadingScreen"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());

    root.setPageView(AppPage::network, named("network"));
    root.setRoute(AppRoute::app(AppPage::network), true);
    // Opening a page does not bring the dropped gate back; the count rises to 2 only at the
    // accounts route that needs it. Going to a page and back then reuses that second gate, so only
    // the start-up screen costs a new one.
    EXPECT_EQ(made, 1);
    root.setRoute(AppRoute::accounts(), true);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(shown(root), QStringLiteral("gate"));
    root.setRoute(AppRoute::app(AppPage::network), true);
    root.setRoute(AppRoute::accounts(), true);
    EXPECT_EQ(made, 2);
}

TEST(RootView, towerWatch_runsExactlyWhileTheShellShows)
{
    RootView root;
    QSignalSpy watch(&root, &RootView::towerWatchChanged);
    root.setRoute(AppRoute::app(AppPage::network), true);
    root.setRoute(AppRoute::app(AppPage::files), true);
    root.setRoute(AppRoute::accounts(), true);
    root.setRoute(AppRoute::app(AppPage::network), false);
    // Four route changes give two signals: on at network, nothing for files because the shell
    // stays, off at accounts, and nothing for the last route because without an account it shows
    // the gate again.
    ASSERT_EQ(watch.count(), 2);
    EXPECT_TRUE(watch.at(0).at(0).toBool());
    EXPECT_FALSE(watch.at(1).at(0).toBool());
}

// The start-up screen's words follow the management channel: the watch runs while it shows, and what it reports
// reaches the screen.
TEST(RootView, theStartupScreenWatchesTheServerAndSaysWhatTheWatchFinds)
{
    RootView root;
    QSignalSpy watch(&root, &RootView::towerWatchChanged);
    root.setRoute(AppRoute::boot(), true);
    ASSERT_EQ(watch.count(), 1);
    EXPECT_TRUE(watch.at(0).at(0).toBool());
    auto* loading = root.findChild<LoadingScreen*>(QStringLiteral("loadingScreen"));
    ASSERT_NE(loading, nullptr);
    root.resize(500, 600);
    root.show();
    root.setTowerConnected(false);
    // The wait has to come before the text is read: while the screen is busy it shows only its
    // starting message, and the reason appears once it has gone still.
    ASSERT_TRUE(test::waitUntil([&] { return !loading->isBusy(); }));
    EXPECT_TRUE(loading->message().contains(QStringLiteral("cannot be reached")));
    // The screen is already still at this point, so its words must change at the report itself,
    // with no new busy period between.
    root.setTowerConnected(true);
    EXPECT_FALSE(loading->message().contains(QStringLiteral("cannot be reached")));
    EXPECT_TRUE(loading->message().contains(QStringLiteral("server answers")));
}

TEST(RootView, render_bannersAboveThePageAndMirroredForArabic)
{
    const struct
    {
        const char* name;
        const char* language;
        bool tower;
        bool library;
        // Told while the gate shows, before the shell with its banners is made.
        bool toldOnTheGate;
    } cases[] = {
        { "both-banners", "en", false, false, false },
        { "both-banners-told-on-the-gate", "en", false, false, true },
        { "no-banners", "en", true, true, false },
        { "arabic", "ar", false, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RootView root;
        root.resize(500, 600);
        root.setLanguage(QString::fromLatin1(c.language));
        // Called either before the route makes the shell or after it. Both orders must end with
        // the same banners, so a state told early has to be remembered and applied when the
        // banners are made.
        const auto tell = [&] {
            root.setTowerConnected(c.tower);
            root.setPostQuantumLibrary(c.library, QStringLiteral("The post-quantum library (liboqs) was not found."));
        };
        if (c.toldOnTheGate)
            tell();
        root.setPageView(AppPage::profile, named("profile"));
        root.setRoute(AppRoute::app(AppPage::profile), true);
        if (!c.toldOnTheGate)
            tell();
        root.show();
        const QImage image = test::render(root, QStringLiteral("root-view-%1").arg(QLatin1String(c.name)));
        EXPECT_EQ(root.showsTowerBanner(), !c.tower);
        EXPECT_EQ(root.showsLibraryBanner(), !c.library);
        // A banner may exist and be hidden, so only visible ones are counted. The expected number
        // is the sum of the two faults: 2 when both are down, 1 in the Arabic row where only the
        // tower is.
        const auto banners = root.findChildren<Banner*>();
        EXPECT_EQ(
            std::count_if(banners.begin(), banners.end(), [](const Banner* banner) { return banner->isVisible(); }),
            int(!c.tower) + int(!c.library));
        const bool arabic = QLatin1String(c.language) == QLatin1String("ar");
        EXPECT_EQ(root.layoutDirection(), arabic ? Qt::RightToLeft : Qt::LeftToRight);
        // The profile slot's bubble sits at the leading end: left, or right for Arabic.
        const int bubbleX = arabic ? 450 : 50;
        const int bubbleTop = root.bottomNav()->y() + BottomNav::overhang;
        EXPECT_GT(
            test::countNear(image, QRect(bubbleX - 20, bubbleTop + 5, 40, 30), Theme::rgb(80, 180, 212), 200, 30), 400);
        if (!c.tower) {
            // The tower banner comes directly below the top bar. A strip that starts 4 below it,
            // 20 high, should therefore show the warning colour.
            const int towerY = root.topBar()->y() + root.topBar()->height() + 4;
            EXPECT_GT(test::countNear(image, QRect(0, towerY, 500, 20), Theme::warning(), 60, 40), 20);
        }
    }
}

// The window's context menu is the tray item's menu for the same status, each item asking for its command.
TEST(RootView, contextMenu_offersTheTrayItemsCommandsWithTheirEnablingRules)
{
    RootView root;
    EXPECT_EQ(root.contextMenuPolicy(), Qt::ActionsContextMenu);
    // Turns the root's actions into text, with "-" for a separator and " (off)" for a disabled
    // item, so that one list comparison covers wording, order and enabling together.
    const auto shown = [&] {
        QStringList texts;
        for (QAction* action : root.actions())
            texts << (action->isSeparator() ? QStringLiteral("-")
                                            : action->text() + (action->isEnabled() ? "" : " (off)"));
        return texts;
    };
    // Does the same for the entries TrayRules gives for a status. The rules are the reference
    // here, so a change in the tray menu must reach the window menu without an edit to this test.
    const auto expected = [](const TrayStatus& status) {
        QStringList texts;
        for (const TrayMenuEntry& entry : TrayRules::menu(status))
            texts << (entry.isSeparator() ? QStringLiteral("-") : entry.text + (entry.enabled ? "" : " (off)"));
        return texts;
    };
    // Before any account: nothing to connect with.
    EXPECT_EQ(shown(), expected(TrayStatus { false }));
    EXPECT_TRUE(shown().contains("Connect (off)"));
    EXPECT_TRUE(shown().contains("Reconnect VPN (off)"));
    EXPECT_TRUE(shown().contains("About Zarvo Client"));
    EXPECT_TRUE(shown().contains("Quit Zarvo Client"));
    for (const ConnectionState state : { ConnectionState::disconnected, ConnectionState::connected }) {
        SCOPED_TRACE(rawValue(state).toStdString());
        const TrayStatus status { true, state, QStringLiteral("Office") };
        root.setMenuStatus(status);
        // Actions given up with deleteLater() are destroyed here, so the list read next holds no
        // leftovers from the previous status.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(shown(), expected(status));
    }
    // A new time on the status line, once a second while connected, changes the items in place.
    const QList<QAction*> before = root.actions();
    const TrayStatus later { true, ConnectionState::connected, QStringLiteral("Office"), QStringLiteral("00:00:02") };
    root.setMenuStatus(later);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(shown(), expected(later));
    // Compares the pointers, not the texts: the same QAction objects must survive the update, so a
    // menu that is open at that moment does not lose its items every second.
    EXPECT_EQ(root.actions(), before);
    QSignalSpy about(&root, &RootView::aboutRequested);
    QSignalSpy quit(&root, &RootView::quitRequested);
    QSignalSpy disconnects(&root, &RootView::disconnectRequested);
    QSignalSpy updates(&root, &RootView::checkForUpdatesRequested);
    // The status is still connected, and each enabled item is triggered once. That pass must yield
    // two disconnect requests, and one each for about, quit and the update check.
    for (QAction* action : root.actions())
        if (action->isEnabled())
            action->trigger();
    EXPECT_EQ(about.count(), 1);
    EXPECT_EQ(quit.count(), 1);
    EXPECT_EQ(disconnects.count(), 2);
    EXPECT_EQ(updates.count(), 1);
}

// Shift+F10 and the Menu key open the window's menu, the commands of its pointer's context menu, by the control
// with the focus.
TEST(RootView, contextMenu_opensFromTheKeyboardByTheFocusedControl)
{
    for (const QKeyCombination keys :
        { QKeyCombination(Qt::ShiftModifier, Qt::Key_F10), QKeyCombination(Qt::Key_Menu) }) {
        SCOPED_TRACE(QKeySequence(keys).toString().toStdString());
        RootView root;
        root.resize(500, 600);
        auto* page = new QWidget;
        auto* button = new QPushButton(QStringLiteral("Power"), page);
        root.setPageView(AppPage::network, page);
        root.setRoute(AppRoute::app(AppPage::network), true);
        root.show();
        root.activateWindow();
        ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &root; }));
        button->setFocus();
        QTest::keyClick(button, keys.key(), keys.keyboardModifiers());
        // The menu pointer can be null until the key has been handled, so it is tested before its
        // visibility is read.
        ASSERT_TRUE(test::waitUntil([&] { return root.keyboardMenu() && root.keyboardMenu()->isVisible(); }));
        EXPECT_EQ(root.keyboardMenu()->actions(), root.actions());
        // The menu belongs at the middle of the focused button's lower edge, in screen
        // coordinates. A combined offset of up to 2 pixels is accepted.
        const QPoint below = button->mapToGlobal(QPoint(button->width() / 2, button->height()));
        EXPECT_LE((root.keyboardMenu()->pos() - below).manhattanLength(), 2);
        // An open popup holds keyboard and mouse input, so it is closed before the next round
        // builds a new window and sends it keys.
        root.keyboardMenu()->close();
    }
}

TEST(RootView, reconnectShortcut_worksExactlyWhileNotConnected)
{
    const struct
    {
        ConnectionState state;
        int requests;
    } cases[] = {
        { ConnectionState::disconnected, 1 },
        { ConnectionState::connecting, 1 },
        { ConnectionState::connected, 0 },
        { ConnectionState::error, 1 },
        { ConnectionState::invalid, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.state).toStdString());
        RootView root;
        root.setRoute(AppRoute::app(AppPage::network), true);
        root.setConnectionState(c.state);
        root.show();
        root.activateWindow();
        // Qt matches a window shortcut only in the active window, so a key sent earlier could be
        // lost and the zero expected for connected would prove nothing.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&root, zarvo::test::waitCeilingMs));
        QSignalSpy requested(&root, &RootView::reconnectRequested);
        QTest::keyClick(&root, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(requested.count(), c.requests);
    }
}

TEST(RootView, arrivingOnAPageFocusesItsChoiceElseItsFirstControl_andTabGoesFromThePageToTheNavigation)
{
    RootView root;
    root.resize(500, 700);
    // The network page names its own first control; the settings page leaves it to the order of its controls.
    auto* network = named("network");
    auto* power = new QPushButton(QStringLiteral("Power"), network);
    new QPushButton(QStringLiteral("Before it in the chain"), network);
    // The focus proxy is how a page names its preferred control: focus given to the page lands on
    // the proxy, whatever the tab order says.
    network->setFocusProxy(power);
    auto* settings = new QWidget;
    auto* column = new QVBoxLayout(settings);
    auto* first = new QPushButton(QStringLiteral("First"));
    auto* last = new QPushButton(QStringLiteral("Last"));
    column->addWidget(first);
    column->addWidget(last);
    // Handed in after the bar was made, as the shell does.
    root.setPageView(AppPage::network, network);
    root.setPageView(AppPage::settings, settings);
    root.show();
    root.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &root; }));

    const struct
    {
        AppPage page;
        QWidget* focused;
    } arrivals[] = { { AppPage::network, power }, { AppPage::settings, first }, { AppPage::network, power } };
    for (const auto& arrival : arrivals) {
        SCOPED_TRACE(rawValue(arrival.page).toStdString());
        root.setRoute(AppRoute::app(arrival.page), true);
        EXPECT_EQ(QApplication::focusWidget(), arrival.focused);
    }

    root.setRoute(AppRoute::app(AppPage::settings), true);
    // Tab from the page's last control must leave the page for the first navigation item, although
    // this page was handed in after the bar was made.
    last->setFocus();
    QTest::keyClick(last, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), root.bottomNav()->items().first());
}

// On every page Tab follows the screen: the top bar, the banners, the page top to bottom and left to right, the
// navigation; pages and a banner handed in after the bars too.
TEST(RootView, tabFollowsTheScreenOnEveryPage)
{
    RootView root;
    root.resize(500, 700);
    // Routing first makes the bars before the pages exist. Qt's default tab order follows
    // creation, which would put these pages after the navigation unless the root arranges the
    // order itself.
    root.setRoute(AppRoute::app(AppPage::network), true);
    for (const AppPage page : { AppPage::network, AppPage::settings, AppPage::notifications }) {
        auto* view = new QWidget;
        auto* column = new QVBoxLayout(view);
        // Two buttons side by side above a third tell reading order apart from a plain
        // top-to-bottom order: Left, Right, then Below.
        auto* line = new QHBoxLayout;
        line->addWidget(new QPushButton(QStringLiteral("Left")));
        line->addWidget(new QPushButton(QStringLiteral("Right")));
        column->addLayout(line);
        column->addWidget(new QPushButton(QStringLiteral("Below")));
        root.setPageView(page, view);
    }
    root.setPostQuantumLibrary(false, QStringLiteral("The library is missing."));
    root.show();
    for (const AppPage page : { AppPage::network, AppPage::settings, AppPage::notifications }) {
        SCOPED_TRACE(rawValue(page).toStdString());
        root.setRoute(AppRoute::app(page), true);
        // An empty result means that no step was reported out of order. Joining the steps into one
        // string makes a failure print them all.
        EXPECT_EQ(test::tabStepsAgainstTheScreen(root).join(QStringLiteral("; ")).toStdString(), "");
    }
}

// The settings page is made anew on each visit, after the route shows the old one: the focus goes to the new
// page, never nowhere.
TEST(RootView, aShownPageMadeAnewTakesTheFocusTheOldOneHad)
{
    RootView root;
    root.resize(500, 700);
    auto* before = new QWidget;
    (new QVBoxLayout(before))->addWidget(new QPushButton(QStringLiteral("Bell")));
    root.setPageView(AppPage::settings, before);
    root.show();
    root.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &root; }));
    root.setRoute(AppRoute::app(AppPage::settings), true);
    // The old page must really hold the focus first; otherwise the last check could pass without
    // any focus having been handed over.
    ASSERT_TRUE(before->isAncestorOf(QApplication::focusWidget()));

    auto* after = new QWidget;
    auto* bell = new QPushButton(QStringLiteral("Bell"));
    (new QVBoxLayout(after))->addWidget(bell);
    // The route is not set again, so replacing the view on show is the only thing that can move
    // the focus to the new button.
    root.setPageView(AppPage::settings, after);
    EXPECT_EQ(QApplication::focusWidget(), bell);
}

// A start-up that waits on something slow leaves a still screen that says so, not an indicator repainting for as long
// as the wait lasts.
TEST(LoadingScreen, busyForItsPeriodOnlyThenStillAndSaysWhy_busyAgainWhenShownAgain)
{
    const struct
    {
        const char* name;
        bool serverReachable;
        QString says;
    } cases[] = {
        { "server unreachable", false, QStringLiteral("check this computer's network connection") },
        // The channel is up: the words do not blame the server.
        { "server reachable", true, QStringLiteral("Your company's server answers") },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A period of zero still leaves the screen busy after show(), because the timeout needs
        // the event loop. The checks up to the wait run before any event is handled and so see the
        // busy state reliably.
        zarvo::LoadingScreen screen(std::chrono::milliseconds(0));
        screen.setServerReachable(testCase.serverReachable);
        screen.resize(500, 600);
        screen.show();
        const auto* indicator = screen.findChild<QProgressBar*>(QStringLiteral("startupIndicator"));
        ASSERT_TRUE(indicator);
        EXPECT_TRUE(screen.isBusy());
        EXPECT_TRUE(indicator->isVisible());
        // QProgressBar shows its moving busy indicator when minimum and maximum are both 0.
        EXPECT_EQ(indicator->maximum(), 0);
        // Both rows expect the same words here, although the server's state was set before show():
        // the reason is held back until the busy period is over.
        EXPECT_EQ(screen.message(), QStringLiteral("Starting Zarvo Client\u2026"));

        ASSERT_TRUE(zarvo::test::waitUntil([&] { return !screen.isBusy(); }));
        EXPECT_FALSE(indicator->isVisible());
        // A bar with a range is not a busy one: nothing animates it.
        EXPECT_NE(indicator->maximum(), 0);
        EXPECT_TRUE(screen.findChild<QWidget*>(QStringLiteral("startupStill"))->isVisible());
        EXPECT_TRUE(screen.message().startsWith(QStringLiteral("Still starting Zarvo Client")));
        EXPECT_TRUE(screen.message().contains(testCase.says));
        EXPECT_EQ(screen.message().contains(QStringLiteral("cannot be reached")), !testCase.serverReachable);
        zarvo::test::render(screen,
            QStringLiteral("loading-screen-still-%1").arg(testCase.serverReachable ? "reachable" : "unreachable"));

        // Showing the screen again starts a new busy period, so neither the still state nor its
        // explanation may carry over from the last time.
        screen.hide();
        screen.show();
        EXPECT_TRUE(screen.isBusy());
        EXPECT_EQ(screen.message(), QStringLiteral("Starting Zarvo Client\u2026"));
    }
}
