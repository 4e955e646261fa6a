/*
 * Checks the wiring between an AppModel on scripted services and the widgets around it: the root
 * view with its bars and banners, the gate, and the tray item. A test scripts what the services
 * answer, runs the start-up, then acts on one side and looks at the other. User actions go in as
 * emitted signals, clicks or menu triggers; news from the back end goes in as pushed tunnel
 * statuses and delivered events. The scripted state has to be set before start(), and later
 * changes to it reach the widgets once the model reads the services again. Results that need the
 * event loop are polled with waitUntil, while plain EXPECTs demand that the change has happened by
 * the time the call returns.
 */
#include "ZarvoClient/UI/Shell/ShellBinding.h"
#include "ModelHarness.h"
#include "ZarvoClient/UI/Features/Accounts/AccountGateView.h"
#include "ZarvoClient/UI/Features/Accounts/AccountRow.h"
#include "ZarvoClient/UI/Shell/BottomNav.h"
#include "ZarvoClient/UI/Shell/RootView.h"
#include "ZarvoClient/UI/Shell/StatusItemController.h"
#include "ZarvoClient/UI/Shell/TopBar.h"
#include "ZarvoClient/UI/Shell/TopBarButton.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using test::ModelHarness;

// The window's context-menu command with that text, as the menu shows it now (the menu is made anew on each
// change of the status).
QAction* menuAction(const QWidget& owner, const QString& text)
{
    for (QAction* action : owner.actions())
        if (action->text() == text)
            return action;
    // Null when no action carries exactly this text, as it would after a command has been renamed.
    return nullptr;
}

// The model on scripted services, bound to a root view and a tray item as the program binds them.
struct BoundShell
{
    // The defaults give a chosen account, a selected profile and an available library, so a test
    // scripts no more than what differs.
    explicit BoundShell(const std::function<void(test::FakeAppServices::Script&)>& script = {})
    {
        harness.services.edit([&](auto& values) {
            values.payload.activeAccount = test::account(QStringLiteral("a@acme"));
            values.payload.selectedProfile = test::profileAt(QStringLiteral("/profiles/office.ovpn"));
            values.payload.isLibOQSAvailable = true;
            // The test's script runs after the defaults, so its values win. The check is needed
            // because calling an empty std::function throws.
            if (script)
                script(values);
        });
        tray.install();
    }

    // A failed ASSERT returns from this method alone, not from the test, so callers wrap the call
    // in ASSERT_NO_FATAL_FAILURE. The spy is made before runStartup, so a signal sent during that
    // call is counted too.
    void start()
    {
        QSignalSpy finished(&harness.model, &AppModel::startupFinished);
        harness.model.runStartup();
        ASSERT_TRUE(test::waitForSignals(finished));
    }

    ModelHarness harness;
    RootView root;
    StatusItemController tray;
    // Declared last because it refers to the three members above: they are built before it and
    // destroyed after it. It is therefore already bound when the constructor body scripts the
    // services.
    ShellBinding binding { harness.model, root, tray };
};

TEST(ShellBindingTest, the_shell_shows_the_models_route_and_its_bottom_bar_routes_the_model)
{
    BoundShell shell;
    auto* widgets = new QLabel(QStringLiteral("widgets page"));
    shell.root.setPageView(AppPage::widgets, widgets);
    EXPECT_FALSE(shell.root.showsShell()) << "no account yet: the gate";

    ASSERT_NO_FATAL_FAILURE(shell.start());
    ASSERT_TRUE(shell.root.showsShell());
    EXPECT_EQ(shell.root.bottomNav()->current(), AppPage::network);

    // Emitting the bar's signal stands in for a press on it. The checks that follow run without a
    // turn of the event loop, so the route must go to the model and back to both widgets within
    // this emit.
    emit shell.root.bottomNav()->routeChosen(AppRoute::app(AppPage::widgets));
    EXPECT_EQ(shell.harness.model.route(), AppRoute::app(AppPage::widgets));
    EXPECT_EQ(shell.root.bottomNav()->current(), AppPage::widgets);
    EXPECT_EQ(shell.root.shownContent(), widgets);

    // A reload that finds the account gone shows the gate and lets the reload glyph come to rest.
    shell.harness.services.edit([](auto& script) { script.payload.activeAccount.reset(); });
    shell.root.topBar()->reloadButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !shell.harness.model.accounts().activeAccount(); }));
    EXPECT_FALSE(shell.root.showsShell());
    EXPECT_TRUE(test::waitUntil([&] { return !shell.root.topBar()->isRefreshing(); }));
    EXPECT_TRUE(test::waitUntil([&] { return shell.harness.services.calls().connectionDataReads > 0; }));
}

// Counts the account rows in whatever is deleted later (a dropped gate, a list it let go) while it watches.
struct DroppedRows : QObject
{
    // A filter on the application sees the events of every object in the main thread, so dropped
    // widgets need not be known beforehand. QObject's destructor takes the filter off again.
    DroppedRows() { qApp->installEventFilter(this); }

    bool eventFilter(QObject* dropped, QEvent* event) override
    {
        // The filter runs before the object is deleted, so its children can still be searched.
        // findChildren leaves out the object itself, hence the extra one: a dropped gate holding
        // two rows adds 2, and a dropped row without rows inside it adds 1.
        if (event->type() == QEvent::DeferredDelete)
            rows += dropped->findChildren<AccountRow*>().size() + (qobject_cast<AccountRow*>(dropped) ? 1 : 0);
        // False passes the event on; true would swallow it and the deletion would not take place.
        return false;
    }

    qsizetype rows = 0;
};

// A returning launch: the start-up screen shows at once, so the gate makes no rows for accounts nobody sees;
// when the gate comes back it lists them all, the active one marked.
TEST(ShellBindingTest, the_gate_makes_no_rows_behind_the_start_up_screen_and_lists_the_accounts_when_it_returns)
{
    const AccountRecord ann = test::account(QStringLiteral("ann@acme"));
    const AccountRecord bob = test::account(QStringLiteral("bob@beta"), QStringLiteral("beta"));
    BoundShell shell([&](auto& script) {
        script.payload.accounts = { ann, bob };
        script.payload.activeAccount = ann;
    });
    shell.root.setAccountGateMaker(
        [&] { return new AccountGateView(shell.harness.model.accounts(), AccountGateView::Parts {}); });
    shell.root.resize(500, 600);
    shell.root.show();

    DroppedRows dropped;
    ASSERT_NO_FATAL_FAILURE(shell.start());
    // Deferred deletions otherwise wait for the event loop to take them up. Forcing them here lets
    // the filter count what start-up dropped before the total is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(dropped.rows, 0);
    // The counter catches rows that were made and thrown away; this catches rows still alive,
    // hidden ones included, since allWidgets lists widgets whether they are shown or not.
    EXPECT_FALSE(std::ranges::any_of(
        QApplication::allWidgets(), [](const QWidget* widget) { return qobject_cast<const AccountRow*>(widget); }));

    shell.harness.model.setRoute(AppRoute::accounts());
    auto* gate = qobject_cast<AccountGateView*>(shell.root.shownContent());
    ASSERT_NE(gate, nullptr);
    // The rows may need turns of the event loop to appear, so their number is polled. Two are
    // expected, for ann and bob.
    ASSERT_TRUE(test::waitUntil([&] { return gate->findChildren<AccountRow*>().size() == 2; }));
    EXPECT_TRUE(gate->showsList());
    // Both directions are checked: ann's row must be marked and bob's must not.
    for (const AccountRow* row : gate->findChildren<AccountRow*>())
        EXPECT_EQ(row->isActive(), row->account().id() == ann.id()) << row->account().email.toStdString();
}

TEST(ShellBindingTest, the_banners_follow_the_towers_watch_and_the_librarys_status)
{
    BoundShell shell([](auto& script) {
        script.towerConnected = false;
        script.payload.isLibOQSAvailable = false;
        script.payload.libOQSDiagnostics = QStringLiteral("libzarvo-pqc.so not found");
    });
    ASSERT_NO_FATAL_FAILURE(shell.start());
    ASSERT_TRUE(shell.root.showsShell());
    EXPECT_TRUE(shell.root.showsTowerBanner());
    EXPECT_TRUE(shell.root.showsLibraryBanner());

    // The watch started with the shell notices the tower coming back.
    shell.harness.services.edit([](auto& script) { script.towerConnected = true; });
    // Nothing tells the model about the edit, so the banner can go away only through a fresh
    // reading of the tower.
    EXPECT_TRUE(test::waitUntil([&] { return !shell.root.showsTowerBanner(); }));
}

TEST(ShellBindingTest, the_tower_watch_rests_while_the_shell_is_away_and_reads_at_once_when_it_returns)
{
    // Each case pairs a way of taking the shell off the screen with the way that brings it back;
    // both run through the same checks.
    const struct
    {
        const char* name;
        std::function<void(BoundShell&)> leave;
        std::function<void(BoundShell&)> comeBack;
    } cases[] = {
        { "the account gate replaces it", [](BoundShell& s) { s.harness.model.setRoute(AppRoute::accounts()); },
            [](BoundShell& s) { s.harness.model.setRoute(AppRoute::app(AppPage::network)); } },
        { "the window is hidden", [](BoundShell& s) { s.root.hide(); }, [](BoundShell& s) { s.root.show(); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BoundShell shell([](auto& script) { script.towerConnected = false; });
        // The window has to be visible from the outset, or hiding it in the second case would
        // change nothing.
        shell.root.show();
        ASSERT_NO_FATAL_FAILURE(shell.start());
        ASSERT_TRUE(shell.root.showsShell());
        // The model must begin with the tower away; otherwise a later true would not prove that a
        // new reading took place.
        ASSERT_FALSE(shell.harness.model.tower().towerConnected());

        c.leave(shell);
        shell.harness.services.edit([](auto& script) { script.towerConnected = true; });
        // Qt fires timers in the order they fall due: a running watch would have read the tower before this.
        QTimer probe;
        probe.setSingleShot(true);
        QSignalSpy probed(&probe, &QTimer::timeout);
        // Waiting five intervals of the watch gives a watch that was wrongly left running several
        // chances to read the changed script.
        probe.start(ModelHarness::quickTimings().towerWatch * 5);
        ASSERT_TRUE(test::waitForSignals(probed));
        EXPECT_FALSE(shell.harness.model.tower().towerConnected()) << "the watch kept running";

        // No event loop turn lies between the return and the next two checks, so the reading must
        // happen inside this call and not at the watch's next tick.
        c.comeBack(shell);
        EXPECT_TRUE(shell.harness.model.tower().towerConnected()) << "read at once";
        EXPECT_FALSE(shell.root.showsTowerBanner());
        // And watched again from then on.
        shell.harness.services.edit([](auto& script) { script.towerConnected = false; });
        EXPECT_TRUE(test::waitUntil([&] { return shell.root.showsTowerBanner(); }));
    }
}

TEST(ShellBindingTest, the_reload_spin_ends_when_the_connection_details_arrive)
{
    BoundShell shell([](auto& script) {
        script.connectionData = { { QStringLiteral("Local IP"), QStringLiteral("10.8.0.6") } };
    });
    ASSERT_NO_FATAL_FAILURE(shell.start());
    // Start-up may have read the details already, so the test compares with this count instead of
    // expecting a fixed number.
    const int readsBefore = shell.harness.services.calls().connectionDataReads;
    // The hold is set before the click; set afterwards, the answer could arrive first and end the
    // spin before it is looked at.
    shell.harness.services.holdConnectionData();
    shell.root.topBar()->reloadButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return shell.harness.services.calls().connectionDataReads > readsBefore; }));
    // Runs what is already queued, so a spin that ended as soon as the read began, and not when it
    // was answered, would be caught by the next check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(shell.root.topBar()->isRefreshing()) << "the details are still on their way";

    shell.harness.services.releaseConnectionData();
    EXPECT_TRUE(test::waitUntil([&] { return !shell.root.topBar()->isRefreshing(); }));
    EXPECT_EQ(valueOf(shell.harness.model.session().connectionData(), QStringLiteral("Local IP")), "10.8.0.6");
}

TEST(ShellBindingTest, the_tray_follows_the_connection_and_its_requests_reach_the_model)
{
    const test::MovableClock clock;
    BoundShell shell([](auto& script) {
        // The details say 00:00:07, while the session delivered further down is nine seconds old.
        // A tray status of 00:00:09 therefore shows which of the two sources supplied the
        // duration.
        script.connectionData = { { QStringLiteral("Local IP"), QStringLiteral("10.8.0.6") },
            { QStringLiteral("Session Duration"), QStringLiteral("00:00:07") } };
    });
    ASSERT_NO_FATAL_FAILURE(shell.start());
    EXPECT_EQ(shell.tray.iconName(), "zd_k_networks_icon");
    EXPECT_TRUE(menuAction(shell.root, QStringLiteral("Reconnect VPN"))->isEnabled());

    // The icon must turn to connecting within this emit, before the services are known to have
    // been asked; the request itself is waited for afterwards.
    emit shell.tray.connectRequested();
    EXPECT_EQ(shell.tray.iconName(), "connecting");
    ASSERT_TRUE(test::waitUntil([&] { return shell.harness.services.calls().connects.size() == 1; }));
    EXPECT_EQ(shell.harness.services.calls().connects.first().first, "/profiles/office.ovpn");

    // The back end reports the connection both ways.
    shell.harness.services.pushTunnelStatus(NEVPNStatus::connected);
    EXPECT_EQ(shell.tray.iconName(), "connected");
    shell.harness.deliver({ AppEvents::vpnStatus { VPNRuntimeStatus::connected } });
    EXPECT_FALSE(menuAction(shell.root, QStringLiteral("Reconnect VPN"))->isEnabled());
    shell.harness.deliver({ AppEvents::vpnSession { clock.sessionConnectedFor(std::chrono::seconds(9)) } });
    // The address comes from the details read after connecting; the duration from the session's start.
    ASSERT_TRUE(test::waitUntil([&] {
        // The status is worked out from the model again on each poll, and both values must be
        // right in the same snapshot.
        const TrayStatus status = ShellBinding::trayStatus(shell.harness.model);
        return status.localAddress == "10.8.0.6" && status.duration == "00:00:09";
    }));
    EXPECT_EQ(ShellBinding::trayStatus(shell.harness.model).profileName, "Office");

    emit shell.tray.disconnectRequested();
    EXPECT_TRUE(test::waitUntil([&] { return shell.harness.services.calls().disconnects == 1; }));
    shell.harness.services.pushTunnelStatus(NEVPNStatus::disconnected);
    shell.harness.deliver({ AppEvents::vpnStatus { VPNRuntimeStatus::disconnected } });
    // The model has to leave its disconnecting state before the test goes on to ask for a new
    // connection.
    ASSERT_TRUE(test::waitUntil([&] { return !shell.harness.model.connection().isDisconnecting(); }));
    EXPECT_TRUE(test::waitUntil([&] { return shell.tray.iconName() == "zd_k_networks_icon"; }));

    // The window's "Reconnect VPN" asks the model to connect again.
    ASSERT_TRUE(test::waitUntil([&] { return menuAction(shell.root, QStringLiteral("Reconnect VPN"))->isEnabled(); }));
    // The action is looked up again here rather than kept from the wait above, because a status
    // change replaces the menu's actions. The count of connects runs over the whole test, so this
    // second request makes it 2.
    menuAction(shell.root, QStringLiteral("Reconnect VPN"))->trigger();
    EXPECT_TRUE(test::waitUntil([&] { return shell.harness.services.calls().connects.size() == 2; }));

    // The window's "Disconnect VPN" asks the model as the tray's Disconnect does.
    EXPECT_FALSE(menuAction(shell.root, QStringLiteral("Disconnect VPN"))->isEnabled());
    // The Disconnect command is tried from a connected state, so both reports are given again.
    // This is the test's second disconnect, after the tray's, hence the total of 2 below.
    shell.harness.services.pushTunnelStatus(NEVPNStatus::connected);
    shell.harness.deliver({ AppEvents::vpnStatus { VPNRuntimeStatus::connected } });
    ASSERT_TRUE(menuAction(shell.root, QStringLiteral("Disconnect VPN"))->isEnabled());
    menuAction(shell.root, QStringLiteral("Disconnect VPN"))->trigger();
    EXPECT_TRUE(test::waitUntil([&] { return shell.harness.services.calls().disconnects == 2; }));
}

TEST(ShellBinding, theTrayNamesTheProfileByItsName_elseItsFileNameWithoutTheExtension)
{
    // A name wins over the file, so device-1.ovpn called Office VPN shows as Office VPN. Without a
    // name only the last extension goes, so acme.eu.ovpn gives acme.eu. A file called just .ovpn
    // would be left with nothing, so it is shown whole.
    const struct
    {
        const char* file;
        const char* name;
        const char* shown;
    } cases[] = {
        { "device-1.ovpn", "Office VPN", "Office VPN" },
        { "device-1.ovpn", "", "device-1" },
        { "acme.eu.ovpn", "", "acme.eu" },
        { "plain", "", "plain" },
        { ".ovpn", "", ".ovpn" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ProfileRecord profile;
        profile.profile = QString::fromUtf8(c.file);
        profile.name = QString::fromUtf8(c.name);
        EXPECT_EQ(ShellBinding::profileDisplayName(profile), QString::fromUtf8(c.shown));
    }
}

} // namespace
} // namespace zarvo
