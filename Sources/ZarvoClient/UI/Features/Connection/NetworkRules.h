#pragma once

#include "ZarvoClient/Core/ConnectionData.h"
#include "ZarvoClient/Core/ConnectionState.h"
#include "ZarvoClient/Core/Severity.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <optional>

// The rules of the network page, apart from the widgets so they can be checked without them.
namespace zarvo::NetworkRules {

// The carousel's panels, in the order the arrows walk them.
enum class Subview { main, speed, settings, logs };

// Where the left and right arrows lead; none at either end (the carousel never wraps).
std::optional<Subview> previous(Subview subview);
std::optional<Subview> next(Subview subview);

// Why the tunnel service says a tunnel that was up is reconnecting (openvpn's word for its restart, a socket error,
// or the service's own "network-change"), in words.
QString reconnectReason(const QString& reason);
// What the window says while the tunnel is being re-established; once it has taken long, where to look, with the
// gateway when one is known.
QString reconnectingText(const QString& reason, bool takingLong, const QString& gateway);

struct ToggleInputs
{
    ConnectionState state = ConnectionState::disconnected;
    bool isDisconnecting = false;
    bool isChangingGateway = false;
    bool isSwitchingAccount = false;
    bool hasSelectedProfile = false;
    // The active account's flag; absent without an account or when the server never said.
    std::optional<bool> accountRevoked;
};

// Whether the power button may be used.
bool canToggle(const ToggleInputs& inputs);
// Why the power button cannot be used, with what to do about it; none while it can.
std::optional<QString> blockedReason(const ToggleInputs& inputs);

enum class ToggleAction { connect, disconnect };
// A click while connecting cancels the attempt through the normal disconnect.
ToggleAction toggleAction(ConnectionState state);

// A total of the details table as a signed decimal: an optional sign and ASCII digits only, else 0.
qint64 totalBytes(const std::optional<QString>& value);

inline constexpr const char* downloadedKey = "Total bytes in";
inline constexpr const char* uploadedKey = "Total bytes Out";

// The details table's keys by plain character code (every capital before every small letter), each once.
QStringList detailsOrder(const ConnectionData& data);

// The active gateway, else the first of the list, else empty.
QString shownGateway(const QStringList& gateways, const QString& activeGateway);

// The toast's tint by how much the notification matters.
QColor notificationTint(Severity severity);

} // namespace zarvo::NetworkRules
