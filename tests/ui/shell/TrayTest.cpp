/*
 * Checks how a TrayStatus becomes an icon, a tooltip, a status line and a menu, and how a
 * controller keeps a live tray item in step with it. The rules are called with a status alone and
 * compared against a table. The controller tests feed statuses through setStatus() or act on the
 * item directly, then read the item, the menu, the client log and the emitted signals. Menu
 * entries are rebuilt on aboutToShow, which the test emits itself instead of opening a menu.
 */
#include "ClientLogText.h"
#include "TestSupport.h"
#include "ZarvoClient/UI/Shell/StatusItemController.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

using namespace zarvo;

namespace {

// Builds a status with its first field true; the "no model" case writes the struct out by hand
// because it needs false there. Parts that are not given stay empty.
TrayStatus status(ConnectionState state, std::optional<QString> profile = std::nullopt,
    std::optional<QString> duration = std::nullopt, std::optional<QString> issue = std::nullopt, QString address = {})
{
    return { true, state, std::move(profile), std::move(duration), std::move(issue), std::move(address) };
}

// Flattens a menu into strings so that order, separators and enabled state are compared at once: a
// separator becomes "-", and a disabled "Connect" becomes "Connect (off)".
QStringList menuTexts(const std::vector<TrayMenuEntry>& entries)
{
    QStringList texts;
    for (const auto& entry : entries)
        texts << (entry.isSeparator() ? QStringLiteral("-") : entry.text + (entry.enabled ? "" : " (off)"));
    return texts;
}

} // namespace

TEST(TrayRules, appearanceStatusLineAndMenu_perConnectionState)
{
    const QString head = QStringLiteral("Zarvo | ZD-K Network\n");
    // The cases pin the fallbacks too. A missing profile name reads "VPN" in the status line and
    // drops the user line from the tooltip, an address of "N/A" is left out, and a duration of
    // "00:00:00" appears in the status line but not in the tooltip.
    const struct
    {
        const char* name;
        // In the "no model" case the state still says connected: icon and tooltip follow it, while
        // the status line and the menu ignore it.
        TrayStatus status;
        QString icon;
        QString tooltip;
        // An issue text, where there is one, replaces the general "Connection problem" here and in
        // the tooltip.
        QString line;
        // The same eleven positions in every state; only texts and enabled flags change. The third
        // entry reads "Disconnect" while connected and "Connect" otherwise, and "Reconnect VPN"
        // needs a profile and is off while connected.
        QStringList menu;
    } cases[] = {
        { "disconnected with a profile", status(ConnectionState::disconnected, "Office"), "zd_k_networks_icon",
            head + "VPN Disconnected", "Not connected",
            { "Not connected (off)", "-", "Connect", "Open Zarvo Client", "-", "Check for Updates\u2026",
                "Reconnect VPN", "Disconnect VPN (off)", "-", "About Zarvo Client", "Quit Zarvo Client" } },
        { "disconnected without a profile", status(ConnectionState::disconnected), "zd_k_networks_icon",
            head + "VPN Disconnected", "Not connected",
            { "Not connected (off)", "-", "Connect (off)", "Open Zarvo Client", "-", "Check for Updates\u2026",
                "Reconnect VPN (off)", "Disconnect VPN (off)", "-", "About Zarvo Client", "Quit Zarvo Client" } },
        { "connecting", status(ConnectionState::connecting, "Office"), "connecting", head + "VPN Connecting...",
            "Connecting\u2026",
            { "Connecting\u2026 (off)", "-", "Connect (off)", "Open Zarvo Client", "-", "Check for Updates\u2026",
                "Reconnect VPN", "Disconnect VPN (off)", "-", "About Zarvo Client", "Quit Zarvo Client" } },
        { "connected with name, address and time",
            status(ConnectionState::connected, "Office", "00:12:03", std::nullopt, "10.8.0.6"), "connected",
            head + "User: Office\nIP: 10.8.0.6\nVPN Connected \u00B7 00:12:03",
            "Connected \u2014 Office \u00B7 00:12:03",
            { "Connected \u2014 Office \u00B7 00:12:03 (off)", "-", "Disconnect", "Open Zarvo Client", "-",
                "Check for Updates\u2026", "Reconnect VPN (off)", "Disconnect VPN", "-", "About Zarvo Client",
                "Quit Zarvo Client" } },
        { "connected at zero with no address",
            status(ConnectionState::connected, std::nullopt, "00:00:00", std::nullopt, "N/A"), "connected",
            head + "VPN Connected", "Connected \u2014 VPN \u00B7 00:00:00",
            { "Connected \u2014 VPN \u00B7 00:00:00 (off)", "-", "Disconnect", "Open Zarvo Client", "-",
                "Check for Updates\u2026", "Reconnect VPN (off)", "Disconnect VPN", "-", "About Zarvo Client",
                "Quit Zarvo Client" } },
        { "error without issue", status(ConnectionState::error, "Office"), "zd_k_networks_icon",
            head + "Connection problem", "Connection problem",
            { "Connection problem (off)", "-", "Connect", "Open Zarvo Client", "-", "Check for Updates\u2026",
                "Reconnect VPN", "Disconnect VPN (off)", "-", "About Zarvo Client", "Quit Zarvo Client" } },
        { "invalid with an issue", status(ConnectionState::invalid, "Office", std::nullopt, "Certificate expired"),
            "zd_k_networks_icon", head + "Certificate expired", "Certificate expired",
            { "Certificate expired (off)", "-", "Connect", "Open Zarvo Client", "-", "Check for Updates\u2026",
                "Reconnect VPN", "Disconnect VPN (off)", "-", "About Zarvo Client", "Quit Zarvo Client" } },
        { "no model", TrayStatus { false, ConnectionState::connected, "Office" }, "connected",
            head + "User: Office\nVPN Connected", "Zarvo Client",
            { "Zarvo Client (off)", "-", "Connect (off)", "Open Zarvo Client", "-", "Check for Updates\u2026",
                "Reconnect VPN (off)", "Disconnect VPN (off)", "-", "About Zarvo Client", "Quit Zarvo Client" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TrayAppearance appearance = TrayRules::appearance(c.status);
        EXPECT_EQ(appearance.iconName, c.icon);
        EXPECT_EQ(appearance.tooltip, c.tooltip);
        EXPECT_EQ(TrayRules::statusLine(c.status), c.line);
        EXPECT_EQ(menuTexts(TrayRules::menu(c.status)), c.menu);
    }
}

// An unknown name must still give a usable icon, since a tray item with a null icon would show
// nothing. Only presence is checked, not which icon is returned.
TEST(StatusItemController, icons_loadFromResourcesAndUnknownNamesFallBack)
{
    StatusItemController controller;
    for (const char* name : { "zd_k_networks_icon", "connecting", "connected", "no-such-icon" }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(controller.icon(QString::fromLatin1(name)).isNull());
    }
}

TEST(StatusItemController, status_followsTheConnectionAndLogsOnlyANewLook)
{
    StatusItemController controller;
    controller.install();
    // A second install must change nothing; a repeated log entry from it would upset the count of
    // 2 below.
    controller.install();
    ASSERT_TRUE(controller.isInstalled());
    EXPECT_EQ(controller.iconName(), "zd_k_networks_icon");

    // The three statuses differ only in their duration, so the tooltip has to move on to the last
    // one while the log gets a single entry.
    for (const char* duration : { "00:00:01", "00:00:02", "00:00:03" })
        controller.setStatus(status(ConnectionState::connected, "Office", QString::fromLatin1(duration)));
    EXPECT_EQ(controller.iconName(), "connected");
    EXPECT_EQ(controller.item()->toolTip(), "Zarvo | ZD-K Network\nUser: Office\nVPN Connected \u00B7 00:00:03");
    controller.setStatus(status(ConnectionState::disconnected, "Office"));

    const QString text = test::clientLogText();
    // One entry comes from the install and one from the return to disconnected. The exact counts
    // need a log without such entries from elsewhere.
    EXPECT_EQ(text.count("status item -> DISCONNECTED (icon=zd_k_networks_icon)"), 2);
    EXPECT_EQ(text.count("status item -> CONNECTED (icon=connected)"), 1);

    controller.remove();
    // Removing an item that is already gone has to be harmless.
    controller.remove();
    EXPECT_FALSE(controller.isInstalled());
}

TEST(StatusItemController, menu_isRebuiltWhenShownAndAsksForItsActions)
{
    StatusItemController controller;
    controller.install();
    QSignalSpy quit(&controller, &StatusItemController::quitRequested);
    QSignalSpy disconnect(&controller, &StatusItemController::disconnectRequested);
    QSignalSpy updates(&controller, &StatusItemController::checkForUpdatesRequested);
    QSignalSpy about(&controller, &StatusItemController::aboutRequested);
    controller.setStatus(status(ConnectionState::connected, "Office", "00:01:00"));
    emit controller.menu()->aboutToShow();
    QStringList texts;
    // actions() returns a list by value, so the loop keeps its own copy even if a triggered action
    // changes the menu.
    for (QAction* action : controller.menu()->actions()) {
        texts << action->text();
        if (action->text() == "Disconnect" || action->text() == "Disconnect VPN"
            || action->text() == "Check for Updates\u2026" || action->text() == "Quit Zarvo Client"
            || action->text() == "About Zarvo Client")
            action->trigger();
    }
    EXPECT_EQ(texts.first(), "Connected \u2014 Office \u00B7 00:01:00");
    EXPECT_TRUE(texts.contains("Disconnect"));
    EXPECT_EQ(quit.count(), 1);
    // Two, because "Disconnect" near the top and "Disconnect VPN" further down both ask for the
    // same thing.
    EXPECT_EQ(disconnect.count(), 2);
    EXPECT_EQ(updates.count(), 1);
    EXPECT_EQ(about.count(), 1);
    // Rebuilt when shown again, without the old items.
    emit controller.menu()->aboutToShow();
    // Runs pending deletions first, so old actions released with deleteLater() cannot be counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A rebuild that added to the old entries instead of replacing them would give a larger
    // number.
    EXPECT_EQ(controller.menu()->actions().size(), texts.size());
}

// Only the plain click asks for the window; the Context reason, which belongs to the context menu,
// must not, so two activations give one signal.
TEST(StatusItemController, click_opensTheMainWindow)
{
    StatusItemController controller;
    controller.install();
    QSignalSpy open(&controller, &StatusItemController::openRequested);
    emit controller.item()->activated(QSystemTrayIcon::Trigger);
    emit controller.item()->activated(QSystemTrayIcon::Context);
    EXPECT_EQ(open.count(), 1);
}
