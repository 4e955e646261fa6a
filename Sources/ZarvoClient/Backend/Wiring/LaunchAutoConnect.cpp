#include "ZarvoClient/Backend/Wiring/LaunchAutoConnect.h"

#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/Backend/Connection/WakeRecovery.h"
#include "ZarvoClient/Core/AppEvent.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/Notifier.h"
#include "ZarvoClient/Core/Preferences.h"

#include <QFileInfo>

namespace zarvo::LaunchAutoConnect {

namespace {

const QString notConnecting = QStringLiteral("launch; not connecting — ");

WakeRecovery::LaunchConditions gatherFacts(AutoConnectServices& services, bool restoringAfterUpdate,
    const std::optional<ProfileRecord>& profile, bool towerReachable, bool extensionApproved)
{
    const std::optional<AccountRecord> account = Accounts::active();
    return WakeRecovery::LaunchConditions {
        .autoConnect = Preferences::autoConnect() || restoringAfterUpdate,
        .hasProfile = profile.has_value(),
        .profileNeedsOneTimeCode = profile && profile->requiresMFA,
        .extensionApproved = extensionApproved,
        .tunnelIsDown = isStopped(services.tunnelStatus()),
        .towerReachable = towerReachable,
        .accountExists = account.has_value(),
        .deviceRevoked = account && account->revoked.value_or(false),
    };
}

// True when the decision is to connect; otherwise says why not, to the user too when blocked.
bool proceeds(Notifier& notifier, const WakeRecovery::LaunchDecision& decision)
{
    if (const auto* skip = std::get_if<WakeRecovery::Skip>(&decision)) {
        Log::client(notConnecting + skip->reason);
        return false;
    }
    if (const auto* blocked = std::get_if<WakeRecovery::Blocked>(&decision)) {
        Log::error(notConnecting + blocked->reason);
        notifier.notify(Severity::warning,
            QStringLiteral("Zarvo did not connect automatically: ") + blocked->reason + QLatin1Char('.'), true);
        return false;
    }
    return true;
}

QString displayName(const ProfileRecord& profile)
{
    return profile.name.isEmpty() ? QFileInfo(profile.profile).completeBaseName() : profile.name;
}

} // namespace

void run(AutoConnectServices& services, bool restoringAfterUpdate, const LaunchClock& clock)
{
    const std::optional<ProfileRecord> profile = services.selectedProfile();
    // Only the wait can establish these two; the first pass takes them as good.
    if (!proceeds(services.notifier(),
            WakeRecovery::decideAtLaunch(gatherFacts(services, restoringAfterUpdate, profile, true, true))))
        return;

    // The user may enter the app while the wait runs.
    EventBus::shared().publish(AppEvents::refreshAppVariables {});
    EventBus::shared().publish(
        AppEvents::autoConnectWaiting { QStringLiteral("Waiting for the network before connecting automatically…") });
    const WakeRecovery::LaunchWaitProbes probes {
        .tunnelStatus = [&services] { return services.tunnelStatus(); },
        .towerReachable = [&services] { return services.towerReachable(); },
        .extensionApproved = [&services] { return services.extensionApproved(); },
        // A quit ends the wait as if its time had run out.
        .now
        = [&clock] { return clock.quitting() ? clock.now() + networkWait + std::chrono::seconds(1) : clock.now(); },
        .waitForChange = clock.waitForChange,
    };
    const WakeRecovery::LaunchPreconditions found = WakeRecovery::waitForLaunchPreconditions(networkWait, probes);
    EventBus::shared().publish(AppEvents::autoConnectWaiting {});
    if (clock.quitting())
        return;
    if (found.tunnelCameUp) {
        Log::client(notConnecting + QStringLiteral("the tunnel is already up"));
        return;
    }

    if (!proceeds(services.notifier(),
            WakeRecovery::decideAtLaunch(
                gatherFacts(services, restoringAfterUpdate, profile, found.towerReachable, found.extensionApproved))))
        return;
    Log::client(QStringLiteral("launch; %1 to %2")
                    .arg(restoringAfterUpdate ? QStringLiteral("restoring") : QStringLiteral("auto-connecting"),
                        displayName(*profile)));
    if (const auto connected = services.connect(*profile); !connected) {
        Log::error(QStringLiteral("Auto-connect failed: ") + connected.error().description());
        services.notifier().notify(Severity::warning,
            QStringLiteral("Zarvo could not connect automatically: ") + connected.error().description(), true);
        return;
    }
    Log::client(QStringLiteral("launch; auto-connect requested successfully"));
}

} // namespace zarvo::LaunchAutoConnect
