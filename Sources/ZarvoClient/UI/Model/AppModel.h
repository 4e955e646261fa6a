#pragma once

#include "ZarvoClient/Backend/Accounts/AccountRecord.h"
#include "ZarvoClient/Backend/Connection/ProfileRecord.h"
#include "ZarvoClient/Backend/Management/EnrollmentAnswer.h"
#include "ZarvoClient/Core/AppEvent.h"
#include "ZarvoClient/Core/ConnectionState.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/TransferViewState.h"
#include "ZarvoClient/UI/Features/Assistant/AssistantViewModel.h"
#include "ZarvoClient/UI/Features/RemoteDesktop/RemoteDesktopViewModel.h"
#include "ZarvoClient/UI/Features/Transfer/TransferViewModel.h"
#include "ZarvoClient/UI/Model/AppRoute.h"
#include "ZarvoClient/UI/Model/AppServices.h"
#include "ZarvoClient/UI/Model/ModelClock.h"
#include "ZarvoClient/UI/Model/TrafficSample.h"
#include "ZarvoFoundation/GenerationGate.h"
#include "ZarvoFoundation/MainThread.h"
#include "ZarvoFoundation/SerialQueue.h"
#include "ZarvoPlatform/SleepWatch.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>

namespace zarvo {

// The one state every view reads and the operations they call; nothing else in the user interface talks
// to the back end. Lives on the GUI thread. Each change signal fires only when its value changed. Work
// that blocks runs on the model's worker threads; its results are applied on the GUI thread.
class AppModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppModel)

    Q_PROPERTY(AppRoute route READ route WRITE setRoute NOTIFY routeChanged)
    Q_PROPERTY(std::optional<QString> startupError READ startupError NOTIFY startupErrorChanged)
    Q_PROPERTY(bool isStartingUp READ isStartingUp NOTIFY isStartingUpChanged)
    Q_PROPERTY(QList<ProfileRecord> profiles READ profiles NOTIFY profilesChanged)
    Q_PROPERTY(QList<AccountRecord> accounts READ accounts NOTIFY accountsChanged)
    Q_PROPERTY(std::optional<AccountRecord> activeAccount READ activeAccount NOTIFY activeAccountChanged)
    Q_PROPERTY(std::optional<ProfileRecord> selectedProfile READ selectedProfile NOTIFY selectedProfileChanged)
    Q_PROPERTY(QStringList gateways READ gateways NOTIFY gatewaysChanged)
    Q_PROPERTY(QString activeGateway READ activeGateway NOTIFY activeGatewayChanged)
    Q_PROPERTY(bool isChangingGateway READ isChangingGateway NOTIFY isChangingGatewayChanged)
    Q_PROPERTY(bool libOQSAvailable READ libOQSAvailable NOTIFY libOQSAvailableChanged)
    Q_PROPERTY(QString libOQSDiagnostics READ libOQSDiagnostics NOTIFY libOQSDiagnosticsChanged)
    Q_PROPERTY(ConnectionState connectionState READ connectionState NOTIFY connectionStateChanged)
    Q_PROPERTY(std::optional<QString> connectionIssue READ connectionIssue NOTIFY connectionIssueChanged)
    Q_PROPERTY(std::optional<QString> autoConnectWaiting READ autoConnectWaiting NOTIFY autoConnectWaitingChanged)
    Q_PROPERTY(ConnectionData connectionData READ connectionData NOTIFY connectionDataChanged)
    Q_PROPERTY(QString sessionDuration READ sessionDuration NOTIFY sessionDurationChanged)
    Q_PROPERTY(QList<TrafficSample> trafficSamples READ trafficSamples NOTIFY trafficSamplesChanged)
    Q_PROPERTY(QList<NotificationRecord> notifications READ notifications NOTIFY notificationsChanged)
    Q_PROPERTY(qint64 unreadNotifications READ unreadNotifications WRITE setUnreadNotifications NOTIFY
            unreadNotificationsChanged)
    Q_PROPERTY(std::optional<NotificationRecord> latestNotification READ latestNotification WRITE setLatestNotification
            NOTIFY latestNotificationChanged)
    Q_PROPERTY(QList<SecurityFinding> securityFindings READ securityFindings NOTIFY securityFindingsChanged)
    Q_PROPERTY(std::optional<ProfileRecord> mfaPromptProfile READ mfaPromptProfile WRITE setMfaPromptProfile NOTIFY
            mfaPromptProfileChanged)
    Q_PROPERTY(QImage totpSetupImage READ totpSetupImage WRITE setTotpSetupImage NOTIFY totpSetupImageChanged)
    Q_PROPERTY(bool isDisconnecting READ isDisconnecting NOTIFY isDisconnectingChanged)
    Q_PROPERTY(std::optional<QString> connectionIssueSettingsURL READ connectionIssueSettingsURL NOTIFY
            connectionIssueSettingsURLChanged)
    Q_PROPERTY(bool isSwitchingAccount READ isSwitchingAccount NOTIFY isSwitchingAccountChanged)
    Q_PROPERTY(bool isWaitingForTower READ isWaitingForTower NOTIFY isWaitingForTowerChanged)
    Q_PROPERTY(bool towerConnected READ towerConnected NOTIFY towerConnectedChanged)
    Q_PROPERTY(std::optional<QString> accountError READ accountError NOTIFY accountErrorChanged)

public:
    struct Timings
    {
        std::chrono::milliseconds detailsAfterConnected { std::chrono::seconds(2) };
        std::chrono::milliseconds towerPoll { 250 };
        int towerPolls = 24;
        std::chrono::milliseconds towerWatch { std::chrono::seconds(5) };
        std::chrono::milliseconds sessionPoll { std::chrono::seconds(1) };
    };

    static constexpr qsizetype trafficHistoryLimit = 3600;
    static constexpr qsizetype findingsLimit = 200;
    static constexpr qsizetype loadedNotifications = 100;
    static constexpr int logLinesShown = 200;

    // `services` must outlive the model. Subscribes to the event bus and follows the tunnel's status.
    explicit AppModel(AppServices& services, QObject* parent = nullptr);
    AppModel(AppServices& services, Timings timings, QObject* parent = nullptr);
    ~AppModel() override;

    const AppRoute& route() const { return m_route; }
    const std::optional<QString>& startupError() const { return m_startupError; }
    bool isStartingUp() const { return m_isStartingUp; }
    const QList<ProfileRecord>& profiles() const { return m_profiles; }
    const QList<AccountRecord>& accounts() const { return m_accounts; }
    const std::optional<AccountRecord>& activeAccount() const { return m_activeAccount; }
    const std::optional<ProfileRecord>& selectedProfile() const { return m_selectedProfile; }
    const QStringList& gateways() const { return m_gateways; }
    const QString& activeGateway() const { return m_activeGateway; }
    bool isChangingGateway() const { return m_isChangingGateway; }
    bool libOQSAvailable() const { return m_libOQSAvailable; }
    const QString& libOQSDiagnostics() const { return m_libOQSDiagnostics; }
    ConnectionState connectionState() const { return m_connectionState; }
    const std::optional<QString>& connectionIssue() const { return m_connectionIssue; }
    const std::optional<QString>& autoConnectWaiting() const { return m_autoConnectWaiting; }
    const ConnectionData& connectionData() const { return m_connectionData; }
    const QString& sessionDuration() const { return m_sessionDuration; }
    const QList<TrafficSample>& trafficSamples() const { return m_trafficSamples; }
    const QList<NotificationRecord>& notifications() const { return m_notifications; }
    qint64 unreadNotifications() const { return m_unreadNotifications; }
    const std::optional<NotificationRecord>& latestNotification() const { return m_latestNotification; }
    const QList<SecurityFinding>& securityFindings() const { return m_securityFindings; }
    const std::optional<ProfileRecord>& mfaPromptProfile() const { return m_mfaPromptProfile; }
    const QImage& totpSetupImage() const { return m_totpSetupImage; }
    bool isDisconnecting() const { return m_isDisconnecting; }
    const std::optional<QString>& connectionIssueSettingsURL() const { return m_connectionIssueSettingsURL; }
    bool isSwitchingAccount() const { return m_isSwitchingAccount; }
    bool isWaitingForTower() const { return m_isWaitingForTower; }
    bool towerConnected() const { return m_towerConnected; }
    const std::optional<QString>& accountError() const { return m_accountError; }
    TransferViewModel& transfer() { return m_transfer; }
    const TransferViewModel& transfer() const { return m_transfer; }
    AssistantViewModel& assistant() { return m_assistant; }
    const AssistantViewModel& assistant() const { return m_assistant; }
    RemoteDesktopViewModel& remoteDesktop() { return m_remoteDesktop; }
    const RemoteDesktopViewModel& remoteDesktop() const { return m_remoteDesktop; }

    // Assigning a page without an active account goes to the account gate instead.
    void setRoute(const AppRoute& value);
    void setUnreadNotifications(qint64 value);
    // The views clear it once the user has seen it.
    void setLatestNotification(const std::optional<NotificationRecord>& value);
    void setMfaPromptProfile(const std::optional<ProfileRecord>& value);
    void setTotpSetupImage(const QImage& value);

    // Start-up and routing. runStartup() emits startupFinished() when it is done.
    void runStartup();
    void loadStartupPayload();
    void reconcileFromCheckLogs();
    // Waits (at most the tower polls) for the management channel, then shows the network page.
    void enterApp(std::function<void()> done = {});
    void startTowerWatch();
    // towerConnected keeps its last value until the watch starts again.
    void stopTowerWatch();
    void setConnectionPolling(bool active);
    // Emits connectionDataRefreshed() once the details have been read and applied.
    void refreshConnectionData();

    // Follows sleep and wake from now on: the sleep is held while the tunnel is up, the tunnel is stopped
    // before the computer sleeps and brought back after it woke. Both must outlive the model.
    void observeSleepAndWake(SleepWatch& watch, ModelClock& clock = ModelClock::system());

    // Connection actions.
    void connect();
    void connect(const ProfileRecord& profile, const std::optional<QString>& oneTimeCode);
    void disconnect();
    // The same, then `done(stopped)` on the GUI thread; false at once while another disconnect is under way.
    void disconnectThen(std::function<void(bool stopped)> done);
    // A disconnect made elsewhere (the forced one) is under way until the tunnel reports it disconnected.
    void markDisconnectRequested();
    void dismissConnectionIssue();
    // The link offered while the tunnel service waits for approval ("settings:tunnel-service").
    static const QString tunnelServiceSettingsURL;
    // Where that link leads: the settings page, whose Permissions card enables the tunnel service again.
    void openTunnelServiceSettings();
    // Whether that was asked since the last call; the settings page takes it when it is made.
    bool takeTunnelServiceRequest();
    // The newest lines of the running tunnel's log, oldest first.
    QStringList connectionLogLines() const;

    // Account and gateway actions.
    void selectAccount(const AccountRecord& account);
    using EnrollmentDone = std::function<void(const std::expected<EnrollmentResult, QString>&)>;
    // `done` gets the result or the text of the refusal.
    void enrollAccount(
        const QString& email, const QString& enrollmentToken, const QString& companyName, EnrollmentDone done);
    void removeAccount(const AccountRecord& account);
    void selectGateway(const QString& name);
    bool needsTOTPSetup() const;
    void showTOTPSetup();

    // Notifications and consent answers.
    void deleteNotification(const NotificationRecord& record);
    void clearNotifications();
    // The toast of the network page: none while the issue banner already says it.
    std::optional<NotificationRecord> latestNetworkNotification() const;
    static bool sameUserMessage(const QString& left, const QString& right);

signals:
    void routeChanged();
    void startupErrorChanged();
    void isStartingUpChanged();
    void profilesChanged();
    void accountsChanged();
    void activeAccountChanged();
    void selectedProfileChanged();
    void gatewaysChanged();
    void activeGatewayChanged();
    void isChangingGatewayChanged();
    void libOQSAvailableChanged();
    void libOQSDiagnosticsChanged();
    void connectionStateChanged();
    void connectionIssueChanged();
    void autoConnectWaitingChanged();
    void connectionDataChanged();
    void sessionDurationChanged();
    void trafficSamplesChanged();
    void notificationsChanged();
    void unreadNotificationsChanged();
    void latestNotificationChanged();
    void securityFindingsChanged();
    void mfaPromptProfileChanged();
    void totpSetupImageChanged();
    void isDisconnectingChanged();
    void connectionIssueSettingsURLChanged();
    void isSwitchingAccountChanged();
    void isWaitingForTowerChanged();
    void towerConnectedChanged();
    void accountErrorChanged();
    void startupFinished();
    // The newest connection-details read has been applied, whether or not they changed.
    void connectionDataRefreshed();

private:
    template <typename T> void update(T& field, const T& value, void (AppModel::*changed)())
    {
        if (field == value)
            return;
        field = value;
        emit(this->*changed)();
    }
    // Runs `work` on `queue`, then `then` with its result on the GUI thread while the model exists.
    template <typename Work, typename Then> void offMain(SerialQueue& queue, Work work, Then then);

    void handle(const AppEvent& event);
    void apply(const AppEvents::vpnStatus& event);
    void apply(const AppEvents::vpnTraffic& event);
    void apply(const AppEvents::notification& event);
    void apply(const AppEvents::accountRemovedByServer& event);
    void apply(const AppEvents::autoConnectWaiting& event);
    void apply(const AppEvents::securityAlert& event);
    void apply(const AppEvents::totpQR& event);
    void apply(const AppEvents::refreshAppVariables& event);
    void apply(const AppEvents::pageRefresh& event);
    // widgetEntriesChanged, authResult, newCertificate, updateDownloadProgress, authStarted and
    // companyPolicyChanged are not the views' business.
    template <typename Ignored> void apply(const Ignored&) { }
    void appendTrafficSample(qint64 upload, qint64 download, qint64 timestampMs);

    void applyTunnelStatus(NEVPNStatus status);
    void primeTunnelStatus();
    void markTunnelAdopted();

    // Sleep and wake.
    struct WakeRecoveryRun
    {
        QDateTime wokeAt;
        QDateTime deadline;
    };
    void willSleep();
    bool resolvedSleepIntent();
    void recoverAfterWake();
    void waitForTowerAfterWake(WakeRecoveryRun run);
    void settleAfterWake(WakeRecoveryRun run);
    void decideAfterWake(const WakeRecoveryRun& run, bool tunnelIsDown);
    void reconnectAfterWake();
    void confirmReconnect(QDateTime deadline);
    bool intentWithdrawnSince(const QDateTime& wokeAt) const;
    void withdrawSleepIntent();
    void holdSleepWhileConnected();

    bool disconnectPending() const { return m_disconnectRequestedAt.has_value(); }
    void beginPendingDisconnect();
    void endPendingDisconnect();
    // Stops the tunnel before the identity changes; `done(false)` refuses the change.
    void disconnectForIdentityChange(std::function<void(bool)> done);
    bool tunnelIsUp();
    void clearTowerWait();

    AppServices& m_services;
    const Timings m_timings;

    AppRoute m_route;
    std::optional<QString> m_startupError;
    bool m_isStartingUp = false;
    QList<ProfileRecord> m_profiles;
    QList<AccountRecord> m_accounts;
    std::optional<AccountRecord> m_activeAccount;
    std::optional<ProfileRecord> m_selectedProfile;
    QStringList m_gateways;
    QString m_activeGateway;
    bool m_isChangingGateway = false;
    bool m_libOQSAvailable = true;
    QString m_libOQSDiagnostics;
    ConnectionState m_connectionState = ConnectionState::disconnected;
    std::optional<QString> m_connectionIssue;
    std::optional<QString> m_autoConnectWaiting;
    ConnectionData m_connectionData;
    QString m_sessionDuration = QStringLiteral("00:00:00");
    QList<TrafficSample> m_trafficSamples;
    QList<NotificationRecord> m_notifications;
    qint64 m_unreadNotifications = 0;
    std::optional<NotificationRecord> m_latestNotification;
    QList<SecurityFinding> m_securityFindings;
    std::optional<ProfileRecord> m_mfaPromptProfile;
    QImage m_totpSetupImage;
    bool m_isDisconnecting = false;
    std::optional<QString> m_connectionIssueSettingsURL;
    bool m_tunnelServiceRequested = false;
    bool m_isSwitchingAccount = false;
    bool m_isWaitingForTower = false;
    bool m_towerConnected = true;
    std::optional<QString> m_accountError;

    EventBus::Subscription m_subscription;
    // Absent until the first traffic report, which only sets the baseline.
    std::optional<std::pair<qint64, qint64>> m_lastTrafficTotals;
    std::optional<QDateTime> m_disconnectRequestedAt;
    bool m_wasConnectedBeforeSleep = false;
    std::optional<QDateTime> m_intentWithdrawnAt;
    SleepWatch* m_sleepWatch = nullptr;
    ModelClock* m_clock = &ModelClock::system();
    bool m_stoppingForSleep = false;
    QTimer m_towerTimer;
    QTimer m_sessionTimer;
    QTimer m_towerWait;
    int m_towerPollsLeft = 0;
    std::function<void()> m_enterAppDone;
    GenerationGate m_sessionPolls;
    bool m_sessionPollInFlight = false;
    GenerationGate m_detailsRefreshes;
    TransferViewModel m_transfer;
    AssistantViewModel m_assistant;
    RemoteDesktopViewModel m_remoteDesktop;
    // Last: they finish their jobs before anything above goes.
    SerialQueue m_connectQueue { "AppModel.connect" };
    SerialQueue m_workQueue { "AppModel.work" };
};

template <typename Work, typename Then> void AppModel::offMain(SerialQueue& queue, Work work, Then then)
{
    queue.async([work = std::move(work), then = std::move(then), self = QPointer(this)]() mutable {
        auto result = work();
        runOnMainThread([then = std::move(then), result = std::move(result), self]() mutable {
            if (self)
                then(std::move(result));
        });
    });
}

} // namespace zarvo
