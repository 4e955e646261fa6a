#pragma once

#include "ZarvoClient/Backend/Connection/WakeRecovery.h"
#include "ZarvoClient/Core/AppEvent.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/TransferViewState.h"
#include "ZarvoClient/UI/Components/ModelClock.h"
#include "ZarvoClient/UI/Features/Accounts/AccountsViewModel.h"
#include "ZarvoClient/UI/Features/Assistant/AssistantViewModel.h"
#include "ZarvoClient/UI/Features/Connection/ConnectionSessionViewModel.h"
#include "ZarvoClient/UI/Features/Connection/ConnectionTimings.h"
#include "ZarvoClient/UI/Features/Connection/ConnectionViewModel.h"
#include "ZarvoClient/UI/Features/Connection/IdentityViewModel.h"
#include "ZarvoClient/UI/Features/Connection/TowerViewModel.h"
#include "ZarvoClient/UI/Features/Notifications/NotificationsViewModel.h"
#include "ZarvoClient/UI/Features/PropertyUpdate.h"
#include "ZarvoClient/UI/Features/Protection/ProtectionViewModel.h"
#include "ZarvoClient/UI/Features/RemoteDesktop/RemoteDesktopViewModel.h"
#include "ZarvoClient/UI/Features/Transfer/TransferViewModel.h"
#include "ZarvoClient/UI/Model/AppRoute.h"
#include "ZarvoClient/UI/Model/AppServices.h"
#include "ZarvoFoundation/SerialQueue.h"
#include "ZarvoPlatform/SleepWatch.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace zarvo {

// The app's route, start-up and sleep and wake, and the state not yet given to a feature; owns the
// features' view-models and hands each the events it applies. Nothing else in the user interface talks to
// the back end. Lives on the GUI thread. Each change signal fires only when its value changed.
class AppModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppModel)

    Q_PROPERTY(AppRoute route READ route WRITE setRoute NOTIFY routeChanged)
    Q_PROPERTY(bool isStartingUp READ isStartingUp NOTIFY isStartingUpChanged)

public:
    using Timings = ConnectionTimings;

    // `services` must outlive the model. Subscribes to the event bus and follows the tunnel's status.
    explicit AppModel(AppServices& services, QObject* parent = nullptr);
    AppModel(AppServices& services, Timings timings, QObject* parent = nullptr);
    ~AppModel() override;

    const AppRoute& route() const { return m_route; }
    bool isStartingUp() const { return m_isStartingUp; }
    ConnectionViewModel& connection() { return m_connection; }
    const ConnectionViewModel& connection() const { return m_connection; }
    ConnectionSessionViewModel& session() { return m_session; }
    const ConnectionSessionViewModel& session() const { return m_session; }
    IdentityViewModel& identity() { return m_identity; }
    const IdentityViewModel& identity() const { return m_identity; }
    TowerViewModel& tower() { return m_tower; }
    const TowerViewModel& tower() const { return m_tower; }
    AccountsViewModel& accounts() { return m_accounts; }
    const AccountsViewModel& accounts() const { return m_accounts; }
    NotificationsViewModel& notifications() { return m_notifications; }
    const NotificationsViewModel& notifications() const { return m_notifications; }
    TransferViewModel& transfer() { return m_transfer; }
    const TransferViewModel& transfer() const { return m_transfer; }
    AssistantViewModel& assistant() { return m_assistant; }
    const AssistantViewModel& assistant() const { return m_assistant; }
    RemoteDesktopViewModel& remoteDesktop() { return m_remoteDesktop; }
    const RemoteDesktopViewModel& remoteDesktop() const { return m_remoteDesktop; }
    ProtectionViewModel& protection() { return m_protection; }
    const ProtectionViewModel& protection() const { return m_protection; }

    // Assigning a page without an active account goes to the account gate instead.
    void setRoute(const AppRoute& value);

    // Start-up and routing. runStartup() emits startupFinished() when it is done.
    void runStartup();
    // Reads the accounts, profiles, gateways and language on the start-up queue, then the newest notifications on
    // the store's; `loaded` runs on the GUI thread once all of it is applied. Loads asked one after another are
    // applied in that order.
    void loadStartupPayload(std::function<void()> loaded = {});
    // The language the user chose, as the last load read it; "en" before.
    const QString& language() const { return m_language; }
    // Waits (at most the tower polls) for the management channel, then shows the network page.
    void enterApp(std::function<void()> done = {});

    // Follows sleep and wake from now on: the sleep is held while the tunnel is up, the tunnel is stopped
    // before the computer sleeps and brought back after it woke. Both must outlive the model.
    void observeSleepAndWake(SleepWatch& watch, ModelClock& clock = ModelClock::system());

    // Leaves for the notifications page; everything there counts as read.
    void openNotifications();
    // Where the connection's tunnel-service link leads: the settings page, whose Permissions card enables the
    // tunnel service again.
    void openTunnelServiceSettings();
    // Whether that was asked since the last call; the settings page takes it when it is made.
    bool takeTunnelServiceRequest();

    // The toast of the network page: none while the issue banner already says it.
    std::optional<NotificationRecord> latestNetworkNotification() const;
    static bool sameUserMessage(const QString& left, const QString& right);

signals:
    void routeChanged();
    void isStartingUpChanged();
    void startupFinished();
    void languageChanged(const QString& language);

private:
    template <typename T> void update(T& field, const T& value, void (AppModel::*changed)())
    {
        updateProperty(*this, field, value, changed);
    }

    void handle(const AppEvent& event);
    void apply(const AppEvents::vpnStatus& event);
    void apply(const AppEvents::vpnSession& event);
    void apply(const AppEvents::vpnTraffic& event);
    void apply(const AppEvents::autoConnectWaiting& event);
    void apply(const AppEvents::totpQR& event);
    void apply(const AppEvents::notification& event);
    void apply(const AppEvents::accountRemovedByServer& event);
    void apply(const AppEvents::refreshAppVariables& event);
    void apply(const AppEvents::pageRefresh& event);
    // widgetEntriesChanged, authResult, newCertificate, updateDownloadProgress and authStarted are not the
    // views' business; securityAlert and companyPolicyChanged go to the protection view-model.
    template <typename Ignored> void apply(const Ignored&) { }

    // Sleep and wake. Each wake's recovery is one run, known by when it woke; each of its waits follows the
    // events that end it, bounded by a deadline on the clock.
    void willSleep();
    void goToSleep(bool tunnelUp);
    static bool storedIntentHolds(const std::optional<QDateTime>& recordedAt, const QDateTime& wokeAt);
    void recoverAfterWake();
    void waitForTowerAfterWake(const QDateTime& wokeAt);
    void afterTowerWait(const QDateTime& wokeAt);
    void settleAfterWake(const QDateTime& wokeAt);
    void afterSettling(const QDateTime& wokeAt, NEVPNStatus status);
    void decideAfterWake(const QDateTime& wokeAt, bool tunnelIsDown);
    void actAfterWake(const QDateTime& wokeAt, const WakeRecovery::Decision& decision);
    void reconnectAfterWake();
    void confirmReconnect();
    void reconnectConfirmed();
    void notifyAfterWake(Severity severity, const QString& message, bool raiseBanner = false);
    bool intentWithdrawnSince(const QDateTime& wokeAt) const;
    void withdrawSleepIntent();
    void holdSleepWhileConnected();
    void forwardIdentity();

    AppServices& m_services;

    AppRoute m_route;
    bool m_isStartingUp = false;
    bool m_tunnelServiceRequested = false;
    QString m_language;

    EventBus::Subscription m_subscription;
    bool m_wasConnectedBeforeSleep = false;
    std::optional<QDateTime> m_intentWithdrawnAt;
    SleepWatch* m_sleepWatch = nullptr;
    ModelClock* m_clock = &ModelClock::system();
    bool m_stoppingForSleep = false;
    // The connection's view-models share one queue for their blocking calls, as the tunnel's stop and the
    // session's reads must not overlap; it goes after them, running what they left.
    SerialQueue m_connectionWork { "Connection.work" };
    // The features' view-models; the account's identity is forwarded to the connection's as it changes.
    ConnectionSessionViewModel m_session;
    IdentityViewModel m_identity;
    ConnectionViewModel m_connection;
    TowerViewModel m_tower;
    AccountsViewModel m_accounts;
    NotificationsViewModel m_notifications;
    TransferViewModel m_transfer;
    AssistantViewModel m_assistant;
    RemoteDesktopViewModel m_remoteDesktop;
    ProtectionViewModel m_protection;
    // The start-up reads of accounts, profiles and language, and the stored sleep intent; it goes first, running what
    // is queued, while the view-models its answers reach still exist (answers arriving after the model are dropped).
    SerialQueue m_startupWork { "AppModel.startup" };
};

} // namespace zarvo
