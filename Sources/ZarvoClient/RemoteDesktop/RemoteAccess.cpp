#include "ZarvoClient/RemoteDesktop/RemoteAccess.h"

#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoFoundation/InstallLayout.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace zarvo::RemoteAccess {

namespace {

std::optional<QString> firstExecutable(const QStringList& candidates)
{
    for (const QString& candidate : candidates) {
        const QFileInfo file(candidate);
        if (file.isFile() && file.isExecutable())
            return candidate;
    }
    return std::nullopt;
}

} // namespace

ProgramPlaces ProgramPlaces::installed()
{
    return ProgramPlaces { InstallLayout::programsDirectory(AppPaths::binDirectory()),
        { QStringLiteral("/usr/bin/freerdp-shadow-cli") }, {} };
}

std::optional<QString> freeRDPHelper(const ProgramPlaces& places)
{
    return firstExecutable({ places.binDirectory + QLatin1String("/zarvo_rdp_mac") });
}

std::optional<QString> shadowHost(const ProgramPlaces& places)
{
    return firstExecutable(
        QStringList { places.binDirectory + QLatin1String("/freerdp-shadow-cli") } + places.systemShadowHosts);
}

std::optional<QString> microsoftRemoteDesktopApp(const ProgramPlaces& places)
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("xfreerdp"), places.searchPath);
    return found.isEmpty() ? std::nullopt : std::optional(found);
}

Viewer viewer(const QString& hostPlatform, const ProgramPlaces& places)
{
    const QString platform = hostPlatform.toLower();
    if (platform == QLatin1String("macos") || platform == QLatin1String("darwin")) {
        const std::optional<QString> helper = freeRDPHelper(places);
        if (helper && shadowHost(places))
            return { Viewer::Kind::embeddedFreeRDP, *helper };
        return { Viewer::Kind::nativeFrames, {} };
    }
    if (platform == QLatin1String("windows") || platform == QLatin1String("linux") || platform.isEmpty()) {
        if (const std::optional<QString> helper = freeRDPHelper(places))
            return { Viewer::Kind::embeddedFreeRDP, *helper };
        if (const std::optional<QString> app = microsoftRemoteDesktopApp(places))
            return { Viewer::Kind::microsoftRemoteDesktop, *app };
        return { Viewer::Kind::unavailable,
            QStringLiteral("No remote-desktop viewer is installed: neither Zarvo's own viewer nor xfreerdp was "
                           "found. Reinstall the zarvo-client package, or install freerdp2-x11.") };
    }
    return { Viewer::Kind::unavailable, QStringLiteral("Unknown host platform \"%1\".").arg(hostPlatform) };
}

} // namespace zarvo::RemoteAccess
