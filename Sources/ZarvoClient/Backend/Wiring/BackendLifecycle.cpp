#include "ZarvoClient/Backend/Wiring/BackendLifecycle.h"

#include "ZarvoClient/Backend/Wiring/LaunchServices.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/Preferences.h"

namespace zarvo::BackendLifecycle {

namespace {

QString flag(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

void bootstrap(LaunchServices& services, bool& autoConnectAttempted)
{
    AppPaths::bootstrap();
    services.reconcileTunnel();
    services.startEndpointProtection();
    services.startLocation();
    services.rearmScanSchedule(ScanSchedule::load());
    services.connectManagement();

    const bool restoring = Preferences::value(reconnectAfterUpdateKey).toBool();
    if (restoring) {
        Preferences::setValue(reconnectAfterUpdateKey, false);
        Log::client(QStringLiteral("launch; restoring the tunnel the update took down"));
    }
    // Asked on every start-up, so a restore also uses up this boot's launch attempt.
    const bool eligible = Preferences::shouldAutoConnectThisLaunch();
    if ((restoring || eligible) && !autoConnectAttempted) {
        autoConnectAttempted = true;
        services.runAutoConnect(restoring);
        return;
    }
    Log::client(QStringLiteral("launch; auto-connect not started — requested: %1, eligible this launch: %2, "
                               "already attempted: %3")
                    .arg(flag(Preferences::autoConnect()), flag(eligible), flag(autoConnectAttempted)));
}

void shutdown(LaunchServices& services)
{
    services.stopLogWatcher();
    services.stopTrafficMonitor();
    services.stopFileReceive();
    services.stopEndpointMonitor();
    services.disconnectRemoteDesktop();
    services.disconnectManagement();
}

} // namespace zarvo::BackendLifecycle
