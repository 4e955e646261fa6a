#include "ZarvoPlatform/SettingsPanes.h"

#include "ZarvoFoundation/Shell.h"

namespace zarvo::SettingsPanes {

namespace {

struct Pane
{
    SettingsPane pane;
    const char* url;
    const char* gnomePanel;
    const char* kdeModule; // none: the settings' start page
};

constexpr Pane panes[] = {
    { SettingsPane::notifications, "settings:notifications", "notifications", "kcm_notifications" },
    { SettingsPane::location, "settings:location", "location", "kcm_location" },
    // KDE keeps no module for who may record the screen.
    { SettingsPane::screenSharing, "settings:screen-sharing", "sharing", nullptr },
};

const Pane& describe(SettingsPane pane)
{
    for (const Pane& entry : panes) {
        if (entry.pane == pane)
            return entry;
    }
    return panes[0];
}

} // namespace

QString url(SettingsPane pane)
{
    return QLatin1String(describe(pane).url);
}

std::optional<SettingsPane> fromURL(const QString& url)
{
    for (const Pane& entry : panes) {
        if (url == QLatin1String(entry.url))
            return entry.pane;
    }
    return std::nullopt;
}

void open(SettingsPane pane)
{
    const Pane& entry = describe(pane);
    const QString gnome = QStringLiteral("/usr/bin/gnome-control-center");
    const QString kde = QStringLiteral("/usr/bin/systemsettings");
    // The settings window outlives this call; the desktop owns it.
    if (!Shell::launch(gnome, { QLatin1String(entry.gnomePanel) }))
        (void)Shell::launch(kde, entry.kdeModule ? QStringList { QLatin1String(entry.kdeModule) } : QStringList());
}

} // namespace zarvo::SettingsPanes
