#include "ZarvoClient/UI/Shell/TrayStatus.h"

#include <QAction>
#include <QCoreApplication>
#include <QWidget>

namespace zarvo::TrayRules {

namespace {

const QString disconnectedIcon = QStringLiteral("zd_k_networks_icon");
const QString noDuration = QStringLiteral("00:00:00");

QString tr(const char* text)
{
    return QCoreApplication::translate("TrayItem", text);
}

} // namespace

TrayAppearance appearance(const TrayStatus& status)
{
    QStringList lines { QStringLiteral("Zarvo | ZD-K Network") };
    QString icon = disconnectedIcon;
    switch (status.state) {
    case ConnectionState::disconnected:
        lines << QStringLiteral("VPN Disconnected");
        break;
    case ConnectionState::connecting:
        lines << (status.reconnecting ? QStringLiteral("VPN Reconnecting...") : QStringLiteral("VPN Connecting..."));
        icon = QStringLiteral("connecting");
        break;
    case ConnectionState::connected: {
        if (status.profileName && !status.profileName->isEmpty())
            lines << QStringLiteral("User: ") + *status.profileName;
        if (!status.localAddress.isEmpty() && status.localAddress != QStringLiteral("N/A"))
            lines << QStringLiteral("IP: ") + status.localAddress;
        QString connected = QStringLiteral("VPN Connected");
        if (status.duration && *status.duration != noDuration)
            connected += QStringLiteral(" \u00B7 ") + *status.duration;
        lines << connected;
        icon = QStringLiteral("connected");
        break;
    }
    case ConnectionState::error:
    case ConnectionState::invalid:
        lines << status.issue.value_or(QStringLiteral("Connection problem"));
        break;
    }
    return { icon, lines.join(QLatin1Char('\n')) };
}

QString statusLine(const TrayStatus& status)
{
    if (!status.hasModel)
        return QStringLiteral("Zarvo Client");
    switch (status.state) {
    case ConnectionState::disconnected:
        return tr("Not connected");
    case ConnectionState::connecting:
        return status.reconnecting ? tr("Reconnecting\u2026") : tr("Connecting\u2026");
    case ConnectionState::connected:
        return tr("Connected \u2014 ") + status.profileName.value_or(QStringLiteral("VPN")) + QStringLiteral(" \u00B7 ")
            + status.duration.value_or(noDuration);
    case ConnectionState::error:
    case ConnectionState::invalid:
        break;
    }
    return status.issue.value_or(tr("Connection problem"));
}

std::vector<TrayMenuEntry> menu(const TrayStatus& status)
{
    std::vector<TrayMenuEntry> entries;
    entries.push_back({ statusLine(status), TrayAction::none, false });
    entries.push_back({});
    // A tunnel coming back by itself can be stopped like one that is up.
    const bool up = status.hasModel && (status.state == ConnectionState::connected || status.reconnecting);
    if (up)
        entries.push_back({ tr("Disconnect"), TrayAction::disconnect, true });
    else
        entries.push_back({ tr("Connect"), TrayAction::connect,
            status.hasModel && status.profileName.has_value() && status.state != ConnectionState::connecting });
    entries.push_back({ tr("Open Zarvo Client"), TrayAction::open, true });
    entries.push_back({});
    entries.push_back({ tr("Check for Updates\u2026"), TrayAction::checkForUpdates, true });
    // Only when it can act: never before there is a profile to connect with.
    entries.push_back(
        { tr("Reconnect VPN"), TrayAction::connect, status.hasModel && status.profileName.has_value() && !up });
    entries.push_back({ tr("Disconnect VPN"), TrayAction::disconnect, up });
    entries.push_back({});
    entries.push_back({ tr("About Zarvo Client"), TrayAction::about, true });
    entries.push_back({ tr("Quit Zarvo Client"), TrayAction::quit, true });
    return entries;
}

namespace {

// The owner's items are the entries' but for their texts and states (the status line's time changes every second
// while connected): those are changed in place, so the window's menu is not made again every second.
bool updateInPlace(const QList<QAction*>& actions, const std::vector<TrayMenuEntry>& entries)
{
    if (std::size_t(actions.size()) != entries.size())
        return false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const QAction& action = *actions[qsizetype(i)];
        if (action.isSeparator() != entries[i].isSeparator() || action.data().toInt() != int(entries[i].action))
            return false;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].isSeparator()) {
            actions[qsizetype(i)]->setText(entries[i].text);
            actions[qsizetype(i)]->setEnabled(entries[i].enabled);
        }
    }
    return true;
}

} // namespace

void fill(QWidget& owner, const std::vector<TrayMenuEntry>& entries, const std::function<void(TrayAction)>& triggered)
{
    if (updateInPlace(owner.actions(), entries))
        return;
    for (QAction* old : owner.actions()) {
        owner.removeAction(old);
        if (old->parent() == &owner)
            old->deleteLater();
    }
    for (const TrayMenuEntry& entry : entries) {
        auto* action = new QAction(entry.text, &owner);
        action->setSeparator(entry.isSeparator());
        action->setEnabled(entry.enabled);
        action->setData(int(entry.action));
        if (entry.action != TrayAction::none)
            QObject::connect(
                action, &QAction::triggered, &owner, [triggered, chosen = entry.action] { triggered(chosen); });
        owner.addAction(action);
    }
}

} // namespace zarvo::TrayRules
