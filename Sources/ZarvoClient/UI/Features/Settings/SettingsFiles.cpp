#include "ZarvoClient/UI/Features/Settings/SettingsFiles.h"

#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoFoundation/Files.h"

namespace zarvo {

void SettingsFiles::read(QObject* receiver, std::function<void(const Values&)> done)
{
    run(
        receiver,
        [] {
            return Values {
                .autoConnect = Files::readBoolPreference(AppPaths::preferencesFile(), false),
                .shareStatistics = Files::readBoolPreference(AppPaths::statisticsFile(), false),
                .systemBanners = Preferences::systemBanners(),
                .saveFolder = Preferences::transferSaveFolder(),
                .autoUpdate = Files::readBoolPreference(AppPaths::autoUpdateFile(), true),
                .shareLocation = Preferences::value(QStringLiteral("stats.location")).toBool(),
                .shareInstalledApps = Preferences::value(QStringLiteral("stats.installedApps")).toBool(),
                .launchAtLogin = Preferences::launchAtLogin(),
            };
        },
        std::move(done));
}

} // namespace zarvo
