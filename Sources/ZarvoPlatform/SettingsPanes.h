#pragma once

#include <QString>

#include <optional>

namespace zarvo {

// The panes of the desktop's settings the client sends the user to; no other target can be opened.
enum class SettingsPane { notifications, location, screenSharing };

namespace SettingsPanes {

// The fixed address that stands for the pane ("settings:notifications", "settings:location",
// "settings:screen-sharing").
QString url(SettingsPane pane);
// The pane of one of those addresses exactly; none for any other text.
std::optional<SettingsPane> fromURL(const QString& url);
// Opens the pane in GNOME's or KDE's settings, whichever is installed; nothing when neither is. Returns at once.
void open(SettingsPane pane);

} // namespace SettingsPanes
} // namespace zarvo
