#pragma once

#include "ZarvoClient/UI/Components/ConnectionState.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

// What the tray item shows, worked out from a small status record so each rule can be checked without a tray.
namespace zarvo {

struct TrayStatus
{
    // False once the view-model is gone: the item then offers only a disabled Connect, Open and Quit.
    bool hasModel = true;
    ConnectionState state = ConnectionState::disconnected;
    // The selected profile's display name; none when no profile is selected.
    std::optional<QString> profileName {};
    // The session duration as shown ("00:12:03"); none when there is none.
    std::optional<QString> duration {};
    // The connection problem in words; none when there is none.
    std::optional<QString> issue {};
    // The tunnel's local address as last read with the connection details (a cached value, never read live).
    QString localAddress {};
    // A tunnel that was up is being re-established (the state is then connecting).
    bool reconnecting = false;

    friend bool operator==(const TrayStatus&, const TrayStatus&) = default;
};

struct TrayAppearance
{
    QString iconName {};
    QString tooltip {};

    friend bool operator==(const TrayAppearance&, const TrayAppearance&) = default;
};

enum class TrayAction { none, connect, disconnect, open, checkForUpdates, about, quit };

struct TrayMenuEntry
{
    QString text; // empty for a separator
    TrayAction action = TrayAction::none;
    bool enabled = true;

    bool isSeparator() const { return text.isEmpty(); }
    friend bool operator==(const TrayMenuEntry&, const TrayMenuEntry&) = default;
};

namespace TrayRules {

// The icon of the state and the tooltip: "Zarvo | ZD-K Network" and the state's lines.
TrayAppearance appearance(const TrayStatus& status);
// The first, disabled line of the menu.
QString statusLine(const TrayStatus& status);
// The menu as it opens, from the tray item and from the window alike: status line, Connect or Disconnect, Open,
// the application's commands ("Check for Updates…", "Reconnect VPN" while not connected and a profile is chosen,
// "Disconnect VPN" while connected), About, Quit.
std::vector<TrayMenuEntry> menu(const TrayStatus& status);
// Replaces `owner`'s actions (a menu's items, or a widget's context menu) with the entries, each calling
// `triggered` with its action.
void fill(QWidget& owner, const std::vector<TrayMenuEntry>& entries, const std::function<void(TrayAction)>& triggered);

// Emits the signal of `owner` (the tray item or the window, whose signals are named alike) that asks for `action`.
template <typename Owner> void request(Owner& owner, TrayAction action)
{
    switch (action) {
    case TrayAction::none:
        break;
    case TrayAction::connect:
        emit owner.connectRequested();
        break;
    case TrayAction::disconnect:
        emit owner.disconnectRequested();
        break;
    case TrayAction::open:
        emit owner.openRequested();
        break;
    case TrayAction::checkForUpdates:
        emit owner.checkForUpdatesRequested();
        break;
    case TrayAction::about:
        emit owner.aboutRequested();
        break;
    case TrayAction::quit:
        emit owner.quitRequested();
        break;
    }
}

} // namespace TrayRules
} // namespace zarvo
