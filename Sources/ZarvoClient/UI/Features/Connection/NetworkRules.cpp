#include "ZarvoClient/UI/Features/Connection/NetworkRules.h"

#include "ZarvoClient/UI/Components/Theme.h"

#include <algorithm>

namespace zarvo::NetworkRules {

std::optional<Subview> previous(Subview subview)
{
    switch (subview) {
    case Subview::main:
        return std::nullopt;
    case Subview::speed:
        return Subview::main;
    case Subview::settings:
        return Subview::speed;
    case Subview::logs:
        return Subview::settings;
    }
    return std::nullopt;
}

std::optional<Subview> next(Subview subview)
{
    switch (subview) {
    case Subview::main:
        return Subview::speed;
    case Subview::speed:
        return Subview::settings;
    case Subview::settings:
        return Subview::logs;
    case Subview::logs:
        return std::nullopt;
    }
    return std::nullopt;
}

QString reconnectReason(const QString& reason)
{
    static const QList<std::pair<QString, QString>> reasons {
        { QStringLiteral("ping-restart"), QStringLiteral("The VPN server stopped answering.") },
        { QStringLiteral("connection-reset"), QStringLiteral("The connection to the VPN server was reset.") },
        { QStringLiteral("server-poll"), QStringLiteral("The VPN server did not answer.") },
        { QStringLiteral("tls-error"), QStringLiteral("The secure connection to the VPN server failed.") },
        { QStringLiteral("network-change"), QStringLiteral("This computer's network changed.") },
        { QStringLiteral("Connection refused"), QStringLiteral("The VPN server refused the connection.") },
        { QStringLiteral("No route to host"), QStringLiteral("The VPN server cannot be reached from this network.") },
        { QStringLiteral("Network is unreachable"), QStringLiteral("This computer has no network connection.") },
        { QStringLiteral("Connection timed out"), QStringLiteral("The VPN server did not answer.") },
        { QStringLiteral("Connection reset by peer"), QStringLiteral("The connection to the VPN server was reset.") },
    };
    for (const auto& [word, text] : reasons) {
        if (reason == word)
            return text;
    }
    return QStringLiteral("The connection to the VPN server was interrupted.");
}

QString reconnectingText(const QString& reason, bool takingLong, const QString& gateway)
{
    QString text = QStringLiteral("Reconnecting\u2026 ") + reconnectReason(reason);
    if (takingLong) {
        text += gateway.isEmpty() ? QStringLiteral(" Still trying to reach the VPN server: check this computer's "
                                                   "network connection.")
                                  : QStringLiteral(" Still trying to reach %1: check this computer's network "
                                                   "connection.")
                                        .arg(gateway);
    }
    return text;
}

bool canToggle(const ToggleInputs& inputs)
{
    if (inputs.isDisconnecting || inputs.isChangingGateway || inputs.isSwitchingAccount)
        return false;
    switch (inputs.state) {
    case ConnectionState::connecting:
    case ConnectionState::connected:
    case ConnectionState::error:
        return true;
    case ConnectionState::disconnected:
    case ConnectionState::invalid:
        break;
    }
    return inputs.hasSelectedProfile && !inputs.accountRevoked.value_or(false);
}

std::optional<QString> blockedReason(const ToggleInputs& inputs)
{
    if (canToggle(inputs))
        return std::nullopt;
    // While stopping, the button's own state says why.
    if (inputs.isDisconnecting)
        return std::nullopt;
    if (inputs.isSwitchingAccount)
        return QStringLiteral("Switching account\u2026 The button works again once the switch is done.");
    if (inputs.isChangingGateway)
        return QStringLiteral("Changing gateway\u2026 The button works again in a moment.");
    if (inputs.accountRevoked.value_or(false))
        return QStringLiteral("Your administrator revoked this computer's VPN access. Ask them for a new enrollment "
                              "token and register again.");
    return QStringLiteral("Waiting for your company's VPN profile. It arrives by itself once this computer is "
                          "connected to your company's server; if it has not come within a few minutes, ask your "
                          "administrator to send it.");
}

ToggleAction toggleAction(ConnectionState state)
{
    switch (state) {
    case ConnectionState::connecting:
    case ConnectionState::connected:
        return ToggleAction::disconnect;
    case ConnectionState::disconnected:
    case ConnectionState::error:
    case ConnectionState::invalid:
        break;
    }
    return ToggleAction::connect;
}

qint64 totalBytes(const std::optional<QString>& value)
{
    const QString text = value.value_or(QStringLiteral("0"));
    const qsizetype digitsFrom = text.startsWith(u'+') || text.startsWith(u'-') ? 1 : 0;
    if (text.size() == digitsFrom)
        return 0;
    const bool allDigits = std::all_of(text.cbegin() + digitsFrom, text.cend(),
        [](QChar character) { return character >= u'0' && character <= u'9'; });
    if (!allDigits)
        return 0;
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    return ok ? number : 0;
}

QStringList detailsOrder(const ConnectionData& data)
{
    QStringList keys;
    for (const auto& [key, value] : data)
        keys.append(key);
    // QString's operator< compares UTF-16 code units, never the locale.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

QString shownGateway(const QStringList& gateways, const QString& activeGateway)
{
    if (!activeGateway.isEmpty())
        return activeGateway;
    return gateways.isEmpty() ? QString() : gateways.first();
}

QColor notificationTint(Severity severity)
{
    switch (severity) {
    case Severity::success:
        return Theme::chartDownload();
    case Severity::warning:
        return QColor::fromRgbF(0.86f, 0.91f, 0.46f);
    case Severity::error:
        return QColor::fromRgbF(0.87f, 0.35f, 0.43f);
    case Severity::info:
        break;
    }
    return Theme::accent();
}

} // namespace zarvo::NetworkRules
