/*
 * Drives the network page over scripted services and checks what a user would see and reach:
 * texts, banners, the power button, the carousel, the log, the focus order and the layout at small
 * sizes. A test edits the services' script or delivers an event, acts on a widget, then reads the
 * page back by object name. The script has to be edited before the click or load that uses it, and
 * service results arrive later, so the tests poll for them with waitUntil. Two tests need a whole
 * window: they release the page from the fixture into a RootView, and from then on work through
 * pointers taken beforehand, because fixture.page no longer holds it.
 */
#include "PageFixture.h"
#include "Render.h"
#include "ZarvoClient/Core/VPNSession.h"
#include "ZarvoClient/UI/Components/Banner.h"
#include "ZarvoClient/UI/Components/Format.h"
#include "ZarvoClient/UI/Components/PowerButton.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/WorldLayer.h"
#include "ZarvoClient/UI/Features/Connection/DetailsPanel.h"
#include "ZarvoClient/UI/Features/Connection/LogPanel.h"
#include "ZarvoClient/UI/Features/Connection/ProfileHeader.h"
#include "ZarvoClient/UI/Shell/RootView.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using NetworkRules::Subview;
using test::PageFixture;

// The server table that stands for a live session in the tests below. The keys are deliberately
// not in sorted order and mix "Out" with "in", so the details test can tell sorting from insertion
// order. The plus sign on the outgoing count has to be read as part of the number for the totals,
// yet stay in the text of the details.
const ConnectionData sessionTable {
    { QStringLiteral("Total bytes in"), QStringLiteral("1536") },
    { QStringLiteral("Total bytes Out"), QStringLiteral("+1048575") },
    { QStringLiteral("TLS"), QStringLiteral("TLSv1.3") },
    { QStringLiteral("Session Duration"), QStringLiteral("00:01:05") },
};

// An exact comparison with no tolerance: a pixel that is off by one in one channel counts. The
// tests want 0, so an unequal size must not pass for equality.
int differingPixels(const QImage& one, const QImage& other)
{
    // Images of different sizes cannot be compared point by point, so the whole first image counts
    // as different: 10 x 10 against 10 x 9 gives 100. This also keeps the loop below from reading
    // outside the second image.
    if (one.size() != other.size())
        return int(one.width() * one.height());
    int differing = 0;
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x)
            differing += one.pixel(x, y) != other.pixel(x, y);
    return differing;
}

// The phase of the button's last frame, noted as it paints.
class PaintedPhase final : public QObject
{
public:
    // The button is held by reference, so it has to outlive this object. The filter needs no
    // removal by hand, since Qt drops a destroyed QObject from the filters of the objects it
    // watched.
    explicit PaintedPhase(PowerButton& button)
        : m_button(button)
    {
        // An event filter sees an event before the widget does, so the phase is read just ahead of
        // the paint that will draw it.
        button.installEventFilter(this);
    }

    // -1 means no frame has been noted yet. It lies below the phases the test asks for, so a wait
    // for "at least 0.1" cannot end before a paint has really happened.
    qreal phase = -1;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            phase = m_button.pulsePhase();
        // False passes the event on to the button. Returning true would swallow the paint, and the
        // button would never draw.
        return false;
    }

private:
    PowerButton& m_button;
};

// Goes through a real mouse event instead of calling click(), so a disabled button and the hit
// area take part in the result.
void clickPower(PowerButton& button)
{
    // Aims at the centre of the button's own square, not of the widget, whose rectangle may be
    // placed differently around it.
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.squareRect().center().toPoint());
}

TEST(NetworkPage, disconnected_without_a_profile_shows_a_disabled_button_and_says_why)
{
    PageFixture fixture;
    // No profile at all, which is what blocks the button here; the other tests activate with a
    // profile and find it enabled.
    fixture.activate(std::nullopt);
    const QImage image = fixture.render(QStringLiteral("network-disconnected-no-profile"));
    PowerButton* power = fixture.page->mainPanel()->powerButton();
    EXPECT_EQ(power->status(), ConnectionState::disconnected);
    EXPECT_FALSE(power->isDisconnecting());
    EXPECT_FALSE(power->isEnabled());
    // Dimmed because there is nothing to connect. A button that is disabled while a stop runs
    // keeps full opacity, as the next test checks, so the two disabled states look different.
    EXPECT_DOUBLE_EQ(power->contentOpacity(), 0.45);
    EXPECT_EQ(fixture.text("connectionTime"), QStringLiteral("00:00:00"));
    EXPECT_EQ(fixture.text("connectionTimeTitle"), QStringLiteral("Connection Time"));
    // Why the button does nothing, beside it and for a screen reader; no empty gateway capsule.
    EXPECT_TRUE(
        fixture.text("powerBlockedReason").startsWith(QStringLiteral("Waiting for your company's VPN profile")));
    // The same sentence has to reach the screen reader, so the two are compared with each other
    // and cannot drift apart when the wording changes.
    EXPECT_EQ(power->accessibleDescription(), fixture.text("powerBlockedReason"));
    EXPECT_EQ(fixture.text("gatewayName"), QStringLiteral("No gateways"));
    // The company as the services name it, read off the GUI thread.
    EXPECT_TRUE(test::waitUntil([&] { return fixture.text("accountCompany") == QStringLiteral("ACME.EXAMPLE"); }));
    EXPECT_EQ(fixture.text("accountEmail"), QStringLiteral("ann@acme.example"));
    EXPECT_FALSE(fixture.shown("liveTotals"));
    EXPECT_FALSE(fixture.shown("connectionIssueBanner"));
    // The main panel is the first of the carousel's subviews, so there is a way to the right but
    // none to the left.
    EXPECT_FALSE(fixture.shown("carouselLeft"));
    EXPECT_TRUE(fixture.shown("carouselRight"));
    EXPECT_TRUE(fixture.page->findChild<WorldLayer*>()->isVisibleTo(fixture.page.get()));
    EXPECT_FALSE(image.isNull());

    // Clicks on the disabled button reach nobody.
    clickPower(*power);
    EXPECT_TRUE(fixture.harness.services.calls().connects.isEmpty());
}

TEST(NetworkPage, the_power_button_connects_and_disconnects_through_the_view_model)
{
    PageFixture fixture;
    fixture.activate();
    PowerButton* power = fixture.page->mainPanel()->powerButton();
    ASSERT_TRUE(power->isEnabled());
    clickPower(*power);
    // The click returns before the services have been asked, so the call is waited for. ASSERT
    // stops the test here, as reading the first entry of an empty list below would crash.
    ASSERT_TRUE(test::waitUntil([&] { return fixture.harness.services.calls().connects.size() == 1; }));
    EXPECT_EQ(fixture.harness.services.calls().connects.first().first, QStringLiteral("/p/office.ovpn"));

    fixture.connectTunnel(sessionTable);
    EXPECT_EQ(power->status(), ConnectionState::connected);
    EXPECT_FALSE(power->isDisconnecting());
    // Has to come before the click: held, the disconnect stays under way long enough for the
    // states between the click and the end of the stop to be checked.
    fixture.harness.services.holdDisconnect();
    clickPower(*power);
    ASSERT_TRUE(test::waitUntil([&] { return fixture.harness.services.calls().disconnects == 1; }));
    // While the stop runs the button says so, is disabled and a second click is not a second stop.
    EXPECT_TRUE(power->isDisconnecting());
    EXPECT_FALSE(power->isEnabled());
    // Full opacity although the button is disabled: it is busy, not blocked.
    EXPECT_DOUBLE_EQ(power->contentOpacity(), 1.0);
    // Lets the held stop finish, after which the model can report the disconnected state.
    fixture.harness.services.releaseDisconnect();
    ASSERT_TRUE(test::waitUntil(
        [&] { return fixture.harness.model.connection().connectionState() == ConnectionState::disconnected; }));
    // Counted again after the stop has ended, so a second stop that was merely queued behind the
    // first would show here.
    EXPECT_EQ(fixture.harness.services.calls().disconnects, 1);
    EXPECT_EQ(power->status(), ConnectionState::disconnected);
    EXPECT_FALSE(power->isDisconnecting());
}

TEST(NetworkPage, connected_shows_the_time_the_totals_and_no_waiting_banner)
{
    PageFixture fixture;
    // Two gateways and an empty active one: the case in which the page has to pick a name to show
    // by itself.
    fixture.activate(test::profileAt(QStringLiteral("/p/office.ovpn")),
        test::account(QStringLiteral("ann@acme.example"), QStringLiteral("acme.example")),
        { { QStringLiteral("east"), QStringLiteral("west") }, QString() });
    // Delivered before connecting, so that the banner is known to have been on view and its
    // absence later is the work of the connection.
    fixture.harness.deliver({ AppEvents::autoConnectWaiting { QStringLiteral("Waiting for a trusted network") } });
    auto* waiting = fixture.shown<Banner>("autoConnectBanner");
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->kind(), Banner::Kind::info);
    EXPECT_EQ(waiting->findChild<QLabel*>(QStringLiteral("bannerText"))->text(),
        QStringLiteral("Waiting for a trusted network"));

    fixture.connectTunnel(sessionTable);
    fixture.render(QStringLiteral("network-connected"));
    EXPECT_EQ(fixture.text("connectionTime"), QStringLiteral("00:01:05"));
    EXPECT_TRUE(fixture.shown("liveTotals"));
    // The expected text comes from the same formatter the application has, so this checks which
    // number reaches which label, not how a size is written.
    EXPECT_EQ(fixture.text("downloadedTotal"), Format::bytes(1536));
    // The table holds "+1048575"; the sign must not stop the number from being read. The value is
    // one byte short of 1024 x 1024, right at the edge between two units.
    EXPECT_EQ(fixture.text("uploadedTotal"), Format::bytes(1048575));
    EXPECT_EQ(fixture.texts("totalLabel"), QStringList({ "Downloaded", "Uploaded" }));
    EXPECT_FALSE(fixture.shown("autoConnectBanner"));
    // The first gateway stands for an empty active one; the menu offers all of them.
    EXPECT_EQ(fixture.text("gatewayName"), QStringLiteral("east"));
    auto* selector = fixture.shown<QAbstractButton>("gatewaySelector");
    ASSERT_TRUE(selector);
    EXPECT_TRUE(selector->isEnabled());
    auto* menu = fixture.page->findChild<QMenu*>(QStringLiteral("gatewayMenu"));
    // ASSERT, because the second action is taken by index below.
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions().at(1)->text(), QStringLiteral("west"));
    // Puts the scripted tunnel down before the choice is made, so the selection meets services
    // that report no running tunnel.
    fixture.harness.services.edit([](auto& script) { script.tunnelStatus = NEVPNStatus::disconnected; });
    // Triggers the action itself; opening the menu would start a popup that waits for input.
    menu->actions().at(1)->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return fixture.harness.services.calls().gatewaySelections.size() == 1; }));
    EXPECT_EQ(fixture.harness.services.calls().gatewaySelections.first(), QStringLiteral("west"));
}

TEST(NetworkPage, a_single_gateway_is_shown_without_a_choice)
{
    PageFixture fixture;
    fixture.activate(test::profileAt(QStringLiteral("/p/office.ovpn")),
        test::account(QStringLiteral("ann@acme.example")), { { QStringLiteral("east") }, QStringLiteral("east") });
    EXPECT_EQ(fixture.text("gatewayName"), QStringLiteral("east"));
    // With one gateway the selector stays on view to carry the name, but is disabled, since there
    // is nothing to choose between.
    EXPECT_FALSE(fixture.shown<QAbstractButton>("gatewaySelector")->isEnabled());
    EXPECT_FALSE(fixture.shown("twoFactorSetup"));
}

// An empty gateway list still shows the capsule, saying so in the quietest text colour, with or without an
// account; there is nothing to choose.
TEST(NetworkPage, an_empty_gateway_list_shows_no_gateways_in_the_tertiary_colour_with_and_without_an_account)
{
    // Both halves run the same checks on a fresh fixture, so nothing loaded for the account can
    // leak into the case without one.
    for (const bool withAccount : { true, false }) {
        SCOPED_TRACE(withAccount ? "with an account" : "without an account");
        PageFixture fixture;
        const AccountRecord ann = test::account(QStringLiteral("ann@acme.example"), QStringLiteral("acme.example"));
        // Fills the payload field by field instead of calling activate(), because the account must
        // be able to be missing. The profile is set in both cases, which leaves the account as the
        // one difference.
        fixture.harness.services.edit([&](auto& script) {
            script.payload.activeAccount = withAccount ? std::optional(ann) : std::nullopt;
            script.payload.accounts = withAccount ? QList { ann } : QList<AccountRecord> {};
            script.payload.selectedProfile = test::profileAt(QStringLiteral("/p/office.ovpn"));
            script.payload.isLibOQSAvailable = true;
        });
        // Reads the payload scripted above, so it has to follow the edit.
        fixture.harness.loadStartupPayload();
        // With an account the label appears some time after the load and is waited for; without
        // one there is nothing to wait for, so its absence is checked directly.
        if (withAccount)
            ASSERT_TRUE(test::waitUntil([&] { return fixture.shown("accountEmail") != nullptr; }));
        else
            EXPECT_FALSE(fixture.shown("accountEmail"));
        const QImage image = fixture.render(QStringLiteral("network-no-gateways-%1")
                                                .arg(withAccount ? QStringLiteral("account") : QStringLiteral("none")));
        auto* selector = fixture.shown<QAbstractButton>("gatewaySelector");
        ASSERT_NE(selector, nullptr);
        EXPECT_FALSE(selector->isEnabled());
        EXPECT_EQ(fixture.text("gatewayName"), QStringLiteral("No gateways"));
        // The selector's accessible name must say the same as the label, or a screen reader would
        // announce a control without its state.
        EXPECT_EQ(selector->accessibleName(), QStringLiteral("No gateways"));
        // The words are drawn in the tertiary colour, none in the accent.
        const QLabel* name = fixture.shown<QLabel>("gatewayName");
        // The label's rectangle in the page's coordinates, since the rendered image covers the
        // page and not the label alone.
        const QRect words(name->mapTo(fixture.page.get(), QPoint()), name->size());
        // Widgets are measured in logical pixels, the image in device pixels. At a ratio of 2, a
        // label at (10, 20) of 80 x 16 is found in the image at (20, 40) with 160 x 32.
        const qreal scale = image.devicePixelRatio();
        const QRect drawn(words.topLeft() * scale, words.size() * scale);
        // More than ten matching pixels asks for drawn words rather than a stray dot. The accent
        // check below asks for exactly none in the same area.
        EXPECT_GT(test::countNear(image, drawn, Theme::textTertiary(), 60, 30), 10);
        EXPECT_EQ(test::countNear(image, drawn, Theme::accent(), 60, 40), 0);
    }
}

TEST(NetworkPage, an_issue_shows_its_banner_with_the_settings_link_and_can_be_dismissed)
{
    PageFixture fixture;
    fixture.activate();
    // The failure has to be in the script before the click, as the connect started by the click
    // takes its result from there.
    fixture.harness.services.edit([](auto& script) {
        script.connectResult = std::unexpected(BackendConnectError { BackendConnectError::Code::connectFailed,
            ConnectError { ConnectError::Code::systemExtensionNeedsApproval, QStringLiteral("approve") } });
    });
    clickPower(*fixture.page->mainPanel()->powerButton());
    ASSERT_TRUE(test::waitUntil([&] { return fixture.shown("connectionIssueBanner") != nullptr; }));
    fixture.render(QStringLiteral("network-issue"));
    auto* banner = fixture.shown<Banner>("connectionIssueBanner");
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->kind(), Banner::Kind::error);
    // Compared with the model's own text, so the wording may change without touching this test;
    // what counts is that the banner shows the issue the model holds.
    EXPECT_EQ(banner->findChild<QLabel*>(QStringLiteral("bannerText"))->text(),
        *fixture.harness.model.connection().connectionIssue());
    auto* action = banner->findChild<QAbstractButton*>(QStringLiteral("bannerAction"));
    ASSERT_TRUE(action);
    EXPECT_EQ(action->text(), MainPanel::settingsActionLabel());
    // The tunnel service's link leads to the settings page, whose Permissions card takes the request.
    EXPECT_EQ(*fixture.harness.model.connection().connectionIssueSettingsURL(),
        ConnectionViewModel::tunnelServiceSettingsURL);
    // One click, two effects to check: the route changes to the settings page, and a request is
    // left in the model for that page to pick up.
    action->click();
    EXPECT_TRUE(fixture.openedSettings.isEmpty()) << "not a pane of the desktop's settings";
    EXPECT_EQ(fixture.harness.model.route(), AppRoute::app(AppPage::settings));
    // Taking the request also clears it: the first call gives true, the second false. Otherwise
    // each later visit to the settings would act on it again.
    EXPECT_TRUE(fixture.harness.model.takeTunnelServiceRequest());
    EXPECT_FALSE(fixture.harness.model.takeTunnelServiceRequest());
    // The error state still lets the user try again.
    EXPECT_TRUE(fixture.page->mainPanel()->powerButton()->isEnabled());

    // Emits the banner's signal directly, so what is tested is the path from the signal to the
    // model and back to the page, not the control that sends it.
    emit fixture.shown<Banner>("connectionIssueBanner")->dismissed();
    EXPECT_FALSE(fixture.harness.model.connection().connectionIssue());
    EXPECT_FALSE(fixture.shown("connectionIssueBanner"));
}

TEST(NetworkPage, a_missing_tunnel_service_is_said_under_the_power_button_with_the_next_step)
{
    PageFixture fixture;
    fixture.activate();
    fixture.harness.services.edit([](auto& script) {
        // The same outer failure code as in the test before, with another inner one: the inner
        // code decides what advice the banner gives.
        script.connectResult = std::unexpected(BackendConnectError {
            BackendConnectError::Code::connectFailed, ConnectError { ConnectError::Code::tunnelServiceMissing, {} } });
    });
    auto* power = fixture.page->mainPanel()->powerButton();
    clickPower(*power);
    ASSERT_TRUE(test::waitUntil([&] { return fixture.shown("connectionIssueBanner") != nullptr; }));
    fixture.render(QStringLiteral("network-no-tunnel-service"));
    auto* banner = fixture.shown<Banner>("connectionIssueBanner");
    ASSERT_TRUE(banner);
    EXPECT_TRUE(banner->findChild<QLabel*>(QStringLiteral("bannerText"))
                    ->text()
                    .contains(QStringLiteral("Reinstall the zarvo-client package, then connect again")));
    // Under the header, as the panel orders its items, and wholly inside the page.
    const auto* header = fixture.page->mainPanel()->findChild<QWidget*>(QStringLiteral("profileHeader"));
    // Both rectangles are mapped into the page, because positions relative to different parents
    // cannot be compared.
    const QRect above(header->mapTo(fixture.page.get(), QPoint(0, 0)), header->size());
    const QRect shown(banner->mapTo(fixture.page.get(), QPoint(0, 0)), banner->size());
    // QRect's bottom() is top + height - 1. A header at 100 that is 50 high ends at 149, and a
    // banner directly under it starts at 150.
    EXPECT_GE(shown.top(), above.bottom());
    EXPECT_TRUE(fixture.page->rect().contains(shown));
}

TEST(NetworkPage, the_carousel_hides_the_map_away_from_the_main_panel)
{
    PageFixture fixture;
    fixture.activate();
    auto* right = fixture.shown<QAbstractButton>("carouselRight");
    right->click();
    // The first step to the right of the main panel. Together with the steps below this fixes the
    // order: main, speed, settings, logs.
    EXPECT_EQ(fixture.page->subview(), Subview::speed);
    fixture.render(QStringLiteral("network-speed"));
    EXPECT_TRUE(fixture.shown("speedStandIn"));
    EXPECT_TRUE(fixture.shown("carouselLeft"));
    // The map is asked about its visibility relative to the page, so the answer does not depend on
    // the page itself being on screen.
    EXPECT_FALSE(fixture.page->findChild<WorldLayer*>()->isVisibleTo(fixture.page.get()));
    // Two steps on from speed, over settings to logs. The button is looked up again for each
    // click, which also fails if it is no longer shown.
    fixture.shown<QAbstractButton>("carouselRight")->click();
    fixture.shown<QAbstractButton>("carouselRight")->click();
    EXPECT_EQ(fixture.page->subview(), Subview::logs);
    // Logs is the last subview, so the way to the right ends here, as the way to the left does at
    // the main panel.
    EXPECT_FALSE(fixture.shown("carouselRight"));
    fixture.shown<QAbstractButton>("carouselLeft")->click();
    EXPECT_EQ(fixture.page->subview(), Subview::settings);
}

TEST(NetworkPage, details_list_the_table_by_key_only_while_connected)
{
    PageFixture fixture;
    fixture.activate();
    // Opened before connecting, so the panel has to change from its hint to the rows while it is
    // on view.
    fixture.page->setSubview(Subview::settings);
    EXPECT_EQ(fixture.text("detailsHint"), DetailsPanel::disconnectedText());
    EXPECT_TRUE(fixture.texts("detailKey").isEmpty());

    fixture.connectTunnel(sessionTable);
    fixture.render(QStringLiteral("network-details"));
    EXPECT_FALSE(fixture.shown("detailsHint"));
    // Sorted by character code, not by alphabet: capital "O" comes before small "i", which puts
    // "Total bytes Out" ahead of "Total bytes in".
    EXPECT_EQ(
        fixture.texts("detailKey"), QStringList({ "Session Duration", "TLS", "Total bytes Out", "Total bytes in" }));
    // Values follow the order of their keys and are shown as the server sent them, with the plus
    // sign kept.
    EXPECT_EQ(fixture.texts("detailValue"), QStringList({ "00:01:05", "TLSv1.3", "+1048575", "1536" }));
    // The helper below uses the label without asking whether it was found, so both have to exist
    // first.
    ASSERT_TRUE(fixture.shown("detailValue") && fixture.shown("detailKey"));
    const auto selectable = [&](const char* name) {
        return fixture.shown<QLabel>(name)->textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
    };
    EXPECT_TRUE(selectable("detailValue"));
    EXPECT_FALSE(selectable("detailKey"));
}

// The session's counters change about once a second while connected: a details panel out of sight makes no rows
// for them, and shows the current ones once it comes into sight.
TEST(NetworkPage, hidden_details_make_no_rows_and_are_current_once_shown)
{
    PageFixture fixture;
    fixture.activate();
    fixture.connectTunnel(sessionTable);
    // Gives delayed work its chance to run. Without it the check below could pass merely because
    // the rows had not been made yet.
    PageFixture::settle();
    // findChildren also returns hidden widgets, so an empty list means that no rows were made, not
    // just that none can be seen.
    EXPECT_TRUE(fixture.page->findChildren<QWidget*>(QStringLiteral("detailRow")).isEmpty());

    // No new event comes between this and the checks: the rows have to be built from the table the
    // page already had.
    fixture.page->setSubview(Subview::settings);
    EXPECT_EQ(fixture.texts("detailValue"), QStringList({ "00:01:05", "TLSv1.3", "+1048575", "1536" }));
    EXPECT_FALSE(fixture.shown("detailsHint"));
}

// The panel shows the lines the session brought, and follows each line the tunnel adds while it shows; no file is
// read for it.
TEST(NetworkPage, the_log_panel_shows_the_sessions_lines_and_follows_each_new_one)
{
    const struct
    {
        const char* name;
        int lines;
        QString first;
        QString last;
        // The first row once another line came.
        QString firstAfter;
    } cases[] = {
        { "no log", 0, {}, {}, QStringLiteral("Initialization Sequence Completed") },
        { "a few lines", 3, QStringLiteral("line 1"), QStringLiteral("line 3"), QStringLiteral("line 1") },
        { "more than the session keeps", 250, QStringLiteral("line 51"), QStringLiteral("line 250"),
            QStringLiteral("line 52") },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        PageFixture fixture;
        VPNSession session;
        // The log path leads nowhere, so rows can come from the session's lines alone.
        session.logPath = QStringLiteral("/nowhere/tunnel.log");
        for (int line = 1; line <= testCase.lines; ++line)
            session.appendLogLine(QStringLiteral("line %1").arg(line));
        fixture.harness.deliver({ AppEvents::vpnSession { session } });
        fixture.page->setSubview(Subview::logs);
        QStringList rows = fixture.texts("logLine");
        // Also guards first() and last() below, which must not be called on an empty list.
        ASSERT_EQ(rows.size(), std::min<qsizetype>(testCase.lines, VPNSession::logTailLimit));
        if (rows.isEmpty()) {
            EXPECT_EQ(fixture.text("logEmpty"), LogPanel::emptyText());
            fixture.render(QStringLiteral("network-logs-empty"));
        } else {
            EXPECT_FALSE(fixture.shown("logEmpty"));
            EXPECT_EQ(rows.first(), testCase.first);
            EXPECT_EQ(rows.last(), testCase.last);
            EXPECT_TRUE(fixture.shown<QLabel>("logLine")->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        }

        const QString added = QStringLiteral("Initialization Sequence Completed");
        // The test keeps its own session and delivers it whole again, one line longer. The panel
        // has to end up with that tail and not with the old rows plus the new ones.
        session.appendLogLine(added);
        fixture.harness.deliver({ AppEvents::vpnSession { session } });
        rows = fixture.texts("logLine");
        ASSERT_EQ(rows.size(), std::min<qsizetype>(testCase.lines + 1, VPNSession::logTailLimit));
        EXPECT_EQ(rows.first(), testCase.firstAfter);
        EXPECT_EQ(rows.last(), added);
        EXPECT_FALSE(fixture.shown("logEmpty"));
    }
}

TEST(NetworkPage, the_connection_time_follows_the_session_start_while_shown_and_again_after_coming_back)
{
    // Declared before the fixture, so it is destroyed after it and outlives the page that shows
    // the time.
    test::MovableClock clock;
    PageFixture fixture;
    fixture.activate();
    fixture.connectTunnel(sessionTable);
    // Follows connectTunnel and replaces its session with one whose start lies two minutes back on
    // the movable clock.
    fixture.harness.deliver({ AppEvents::vpnSession { clock.sessionConnectedFor(std::chrono::minutes(2)) } });
    ASSERT_TRUE(test::waitUntil([&] { return fixture.text("connectionTime") == QStringLiteral("00:02:00"); }));
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(test::waitUntil([&] { return fixture.text("connectionTime") == QStringLiteral("00:02:01"); }));

    // Another page takes the place; coming back shows the time at once and ticks again.
    fixture.page->hide();
    // Time passes while the page is hidden: 00:02:01 and 59 seconds make 00:03:00. A display that
    // merely counted its own ticks would come back with the old time.
    clock.advance(std::chrono::seconds(59));
    fixture.page->show();
    ASSERT_TRUE(test::waitUntil([&] { return fixture.text("connectionTime") == QStringLiteral("00:03:00"); }));
    // One more second shows that the ticking was taken up again, not just the time refreshed once
    // on showing.
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(test::waitUntil([&] { return fixture.text("connectionTime") == QStringLiteral("00:03:01"); }));
}

// The button paints opaque over what it keeps of the window beneath it. Each frame must be what its layers make over
// the live window (the shell's gradient, the map, the panels), at any phase of the pulse and wherever the window's
// size puts the button.
TEST(NetworkPage, the_pulsing_button_looks_as_its_layers_over_the_live_window)
{
    PageFixture fixture;
    fixture.activate();
    fixture.connectTunnel(sessionTable);
    auto* button = fixture.page->findChild<PowerButton*>(QStringLiteral("powerButton"));
    ASSERT_TRUE(button);
    // Hidden, it keeps its place, so the window shows what lies beneath it.
    QSizePolicy keepPlace = button->sizePolicy();
    // Without this the layout would close the gap of the hidden button, and the picture taken
    // beneath it would show other content in other places.
    keepPlace.setRetainSizeWhenHidden(true);
    button->setSizePolicy(keepPlace);
    RootView root;
    // Releasing ends the fixture's ownership, and fixture.page is null afterwards. The button
    // pointer was therefore taken first, and the window is reached through root from here on.
    root.setPageView(AppPage::network, fixture.page.release());
    root.setRoute(AppRoute::app(AppPage::network), true);
    root.show();
    PageFixture::settle();
    // The theme's style sheet has polished it: were it not opaque still, each frame would repaint the window beneath.
    EXPECT_TRUE(button->testAttribute(Qt::WA_OpaquePaintEvent));

    for (const QSize size : { QSize(500, 600), QSize(620, 700) }) {
        SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height());
        // Each size moves the button over another part of the gradient and the map, so a
        // background kept from the earlier size would show as a difference.
        root.resize(size);
        // The order matters: hide, let the layout and the paints settle, then take the picture,
        // and only then show the button again.
        button->hide();
        PageFixture::settle();
        const QRect area(button->mapTo(&root, QPoint()), button->size());
        const QImage beneath = root.grab(area).toImage();
        // Installed before show(), so the first frame after it is noted too. It lives for one
        // window size and goes before the button does.
        PaintedPhase painted(*button);
        button->show();
        // Draws the layers onto a copy of the background at the phase the button has at that
        // moment, so it has to be called before the pulse moves on. The copy leaves the background
        // intact for the next phase.
        const auto layersOverBeneath = [&] {
            QImage expected = beneath;
            QPainter painter(&expected);
            button->paintLayers(painter);
            painter.end();
            return expected.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        };
        // 0.3 and 0.34: the third ring at its widest and, a third of a cycle on, at its smallest.
        for (const qreal phase : { 0.1, 0.3, 0.34, 0.45, 0.8 }) {
            // The wait ends on a frame at or past the wanted phase, and only if the button has not
            // moved on since. With 0.31 painted and the button already at 0.33, the window and the
            // expected layers would differ, so it waits for the next paint.
            SCOPED_TRACE(::testing::Message() << "phase " << phase);
            // What the window holds, between two of its frames: a pulse frame paints only the area its rings
            // reach, so a ring left behind or a pixel cleared and not painted again shows here.
            ASSERT_TRUE(
                test::waitUntil([&] { return painted.phase >= phase && button->pulsePhase() == painted.phase; }));
            // Reads the pixels the window holds on the screen without causing a paint. Both sides
            // of the comparison are brought to one format first.
            const QImage held = root.screen()
                                    ->grabWindow(root.winId(), area.x(), area.y(), area.width(), area.height())
                                    .toImage()
                                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            EXPECT_EQ(differingPixels(held, layersOverBeneath()), 0);
            // A widget grab, in contrast, has the button painted afresh. It checks the full paint,
            // where the screen's picture checks what the partial ones have added up to.
            const QImage shown = root.grab(area).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            EXPECT_EQ(differingPixels(shown, layersOverBeneath()), 0);
            // The grab painted the button too, but not into the window.
            painted.phase = -1;
        }
    }
}

} // namespace
// At the page's smallest size (the smallest window less its bars and the server banner), with any mix of
// gateway selector, banners and toast, every part of the main panel is on view or the panel's bar shows the
// way to it, and no text is cut across.
TEST(NetworkPage, at_its_smallest_nothing_is_out_of_reach_with_any_mix_of_selector_banners_and_toast)
{
    // No case is both connected and failing, as the failed connect needs a click on a button that
    // is not connected.
    const struct
    {
        const char* name;
        bool gateways;
        bool connected;
        bool issue;
        bool waiting;
        bool toast;
    } cases[] = {
        { "connected, selector", true, true, false, false, false },
        { "connected, selector, toast", true, true, false, false, true },
        { "issue, selector, toast", true, false, true, false, true },
        { "issue, waiting, toast", false, false, true, true, true },
        { "waiting, selector", true, false, false, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PageFixture fixture;
        // Leaves 500 x 390 for the page. It is set before activation, so the items are laid out in
        // the small space from the start.
        fixture.page->resize(500, 600 - 38 - 100 - 72);
        fixture.activate(test::profileAt(QStringLiteral("/p/office.ovpn")),
            test::account(QStringLiteral("ann@acme.example"), QStringLiteral("acme.example")),
            c.gateways ? Gateways::Listing { { QStringLiteral("east"), QStringLiteral("west") }, QString() }
                       : Gateways::Listing {});
        if (c.waiting)
            fixture.harness.deliver(
                { AppEvents::autoConnectWaiting { QStringLiteral("Waiting for a trusted network") } });
        if (c.connected)
            fixture.connectTunnel(sessionTable);
        if (c.issue) {
            fixture.harness.services.edit([](auto& script) {
                script.connectResult = std::unexpected(BackendConnectError { BackendConnectError::Code::connectFailed,
                    ConnectError { ConnectError::Code::tunnelServiceMissing, {} } });
            });
            clickPower(*fixture.page->mainPanel()->powerButton());
            // The banner has to be there before anything is measured, as it moves what lies below
            // it.
            ASSERT_TRUE(test::waitUntil([&] { return fixture.shown("connectionIssueBanner") != nullptr; }));
        }
        if (c.toast)
            fixture.notify(7, Severity::warning, QStringLiteral("Your certificate expires in three days."));
        // Turns the case's name into one for the picture: "issue, waiting, toast" becomes
        // "issue-waiting-toast".
        fixture.render(QStringLiteral("network-smallest-%1").arg(QString::fromLatin1(c.name).replace(", ", "-")));
        // Lets pending layout requests run, so the positions measured below are the final ones.
        QCoreApplication::processEvents();

        // The panel sits in a container, the container in the viewport and the viewport in the
        // scroll area, hence three parents. If that nesting changes, the cast gives null and the
        // next line stops the test.
        auto* scroll
            = qobject_cast<QScrollArea*>(fixture.page->mainPanel()->parentWidget()->parentWidget()->parentWidget());
        ASSERT_NE(scroll, nullptr);
        const QRect view = scroll->viewport()->rect();
        // No bar shows; the wheel and the keyboard's focus reach as far.
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
        // The lowest point that scrolling can bring into view: with a viewport of 300 and a
        // maximum of 120, content down to 420 can be reached.
        const int reach = view.height() + scroll->verticalScrollBar()->maximum();
        // Banners come under the header: it never leaves the page.
        const auto* header = fixture.page->mainPanel()->findChild<QWidget*>(QStringLiteral("profileHeader"));
        // Mapped to the viewport and not to the scrolled content, so this holds for the present
        // scroll position, without any scrolling by the user.
        EXPECT_LE(QRect(header->mapTo(scroll->viewport(), QPoint()), header->size()).bottom(), view.bottom());
        for (const QWidget* part : fixture.page->mainPanel()->findChildren<QWidget*>()) {
            // Hidden and empty widgets take no place on view, and their stale positions would make
            // the check fail for nothing.
            if (!part->isVisibleTo(fixture.page.get()) || part->size().isEmpty())
                continue;
            SCOPED_TRACE(part->objectName().toStdString());
            // In the coordinates of the scrolled content, which do not change with the scroll
            // position and so can be compared with the reach.
            const QRect placed(part->mapTo(scroll->widget(), QPoint(0, 0)), part->size());
            EXPECT_LE(placed.bottom(), reach);
            // A label that wraps may get narrower and grow downwards instead. One that does not
            // wrap loses text as soon as it is narrower than its minimum hint.
            if (const auto* label = qobject_cast<const QLabel*>(part); label && !label->wordWrap()) {
                EXPECT_GE(label->width(), label->minimumSizeHint().width()) << label->text().toStdString();
            }
        }
    }
}

// Connected with a choice of gateways and a notification over the panel, every control shows its focus.
TEST(NetworkPage, every_control_shows_where_the_focus_is)
{
    PageFixture fixture;
    fixture.activate(test::profileAt(QStringLiteral("/p/office.ovpn")),
        test::account(QStringLiteral("ann@acme.example"), QStringLiteral("acme.example")),
        { { QStringLiteral("east"), QStringLiteral("west") }, QString() });
    fixture.connectTunnel(sessionTable);
    // Brings the notification's controls into the check alongside the panel's own.
    fixture.notify(7, Severity::warning, QStringLiteral("Your certificate expires in three days."));
    // The helpers return the offending names. Joined and compared with an empty text, a failure
    // prints which controls are wrong and not just how many.
    EXPECT_EQ(test::controlsWithoutFocusRing(*fixture.page).join(QStringLiteral("; ")).toStdString(), "");
    EXPECT_EQ(test::repeatedNames(*fixture.page).join(QStringLiteral("; ")).toStdString(), "");
    EXPECT_EQ(test::tabStepsAgainstTheScreen(*fixture.page).join(QStringLiteral("; ")).toStdString(), "");
}

// In the window at its own size (500 x 600, less the top and bottom bars), as each state shows: the panel's items
// in their order, connected with nothing to scroll, banners under the header, an issue scrolled into view, and no
// scroll bar in any of them.
TEST(NetworkPage, at_the_windows_own_size_the_main_panel_shows_its_items_in_order_without_a_bar)
{
    const struct
    {
        const char* name;
        bool connected;
        bool waiting;
        bool issue;
        bool toast;
        bool serverBanner;
    } cases[] = {
        { "disconnected", false, false, false, false, false },
        { "connected", true, false, false, false, false },
        { "waiting", false, true, false, false, false },
        { "issue", false, false, true, false, false },
        { "toast", true, false, false, true, false },
        { "server-banner-issue", false, true, true, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PageFixture fixture;
        fixture.activate(test::profileAt(QStringLiteral("/p/office.ovpn")),
            test::account(QStringLiteral("ann@acme.example"), QStringLiteral("acme.example")),
            { { QStringLiteral("east"), QStringLiteral("west") }, QString() });
        // Kept before the release below, since fixture.page gives null afterwards while the page
        // lives on in the window.
        NetworkPage* page = fixture.page.get();
        RootView root;
        root.setPageView(AppPage::network, fixture.page.release());
        root.setRoute(AppRoute::app(AppPage::network), true);
        // The tower's connection decides whether the window shows the server banner, which takes
        // height away from the page.
        root.setTowerConnected(!c.serverBanner);
        root.resize(500, 600);
        // Shown before the events arrive, so banners and scrolling happen in a visible window, as
        // they do for the user.
        root.show();
        if (c.waiting)
            fixture.harness.deliver(
                { AppEvents::autoConnectWaiting { QStringLiteral("Waiting for a trusted network") } });
        if (c.connected)
            fixture.connectTunnel(sessionTable);
        if (c.issue) {
            fixture.harness.services.edit([](auto& script) {
                script.connectResult = std::unexpected(BackendConnectError { BackendConnectError::Code::connectFailed,
                    ConnectError { ConnectError::Code::tunnelServiceMissing, {} } });
            });
            clickPower(*page->mainPanel()->powerButton());
        }
        if (c.toast)
            fixture.notify(7, Severity::warning, QStringLiteral("Your certificate expires in three days."));
        PageFixture::settle();
        auto* scroll = qobject_cast<QScrollArea*>(page->mainPanel()->parentWidget()->parentWidget()->parentWidget());
        ASSERT_NE(scroll, nullptr);
        // True only for a part that exists, is visible and lies wholly inside the viewport; one
        // cut by a single row at the edge does not count.
        const auto inView = [&](const QWidget* part) {
            return part != nullptr && part->isVisible()
                && scroll->viewport()->rect().contains(QRect(part->mapTo(scroll->viewport(), QPoint()), part->size()));
        };
        if (c.issue) {
            // The failure, the new layout and the scrolling follow one after another, so each poll
            // lets the events settle and then measures again.
            ASSERT_TRUE(test::waitUntil([&] {
                PageFixture::settle();
                return inView(page->mainPanel()->findChild<QWidget*>(QStringLiteral("connectionIssueBanner")));
            })) << "the failed connect's reason is scrolled into view; view "
                << scroll->viewport()->height() << ", bar " << scroll->verticalScrollBar()->value() << "/"
                << scroll->verticalScrollBar()->maximum() << ", banner at "
                << page->mainPanel()
                       ->findChild<QWidget*>(QStringLiteral("connectionIssueBanner"))
                       ->mapTo(scroll->viewport(), QPoint())
                       .y();
        }
        test::render(root, QStringLiteral("network-window-%1").arg(QLatin1String(c.name)));
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());

        // Top to bottom as the panel lists them.
        QList<const QWidget*> order;
        // The names stand in the order expected on the screen, so a new item of the panel has to
        // be added at its right place here.
        for (const char* name : { "connectionTimeTitle", "connectionTime", "powerButton", "profileHeader",
                 "autoConnectBanner", "connectionIssueBanner", "liveTotals" }) {
            const auto* part = page->mainPanel()->findChild<QWidget*>(QString::fromLatin1(name));
            // Parts that a state does not show are left out, so the rest are compared with their
            // next visible neighbour. When connected without waiting, for instance, the totals are
            // compared with the header.
            if (part != nullptr && part->isVisible())
                order.append(part);
        }
        // Starts at the second part, as each is compared with the one before it. The test is
        // strict: two parts starting at the same height fail too.
        for (qsizetype index = 1; index < order.size(); ++index)
            EXPECT_LT(order[index - 1]->mapTo(page->mainPanel(), QPoint()).y(),
                order[index]->mapTo(page->mainPanel(), QPoint()).y())
                << order[index - 1]->objectName().toStdString() << " above "
                << order[index]->objectName().toStdString();

        if (c.connected) {
            // Still at the top, so the checks below find the parts on view without scrolling
            // having helped.
            EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
            for (const char* name :
                { "connectionTime", "powerButton", "profileHeader", "gatewaySelector", "liveTotals" }) {
                SCOPED_TRACE(name);
                EXPECT_TRUE(inView(page->mainPanel()->findChild<QWidget*>(QString::fromLatin1(name))));
            }
        }
    }
}

} // namespace zarvo
