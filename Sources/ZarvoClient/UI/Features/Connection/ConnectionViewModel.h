#pragma once

#include "ZarvoClient/Core/AccountRecord.h"
#include "ZarvoClient/Core/AppEvent.h"
#include "ZarvoClient/Core/ConnectionState.h"
#include "ZarvoClient/Core/StartupPayload.h"
#include "ZarvoClient/Core/VPNSession.h"
#include "ZarvoClient/UI/Features/Connection/ConnectionServices.h"
#include "ZarvoClient/UI/Features/Connection/TrafficSample.h"
#include "ZarvoClient/UI/Features/PropertyUpdate.h"
#include "ZarvoFoundation/GenerationGate.h"
#include "ZarvoFoundation/SerialQueue.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>

namespace zarvo {

// The tunnel as the network page shows it: its state and issue, the session's details and traffic, the
// gateways, the management channel ("tower") and the connect and disconnect actions. Lives on the GUI
// thread; each change signal fires only when its value changed. Blocking calls run on its own queues.
class ConnectionViewModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectionViewModel)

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
    Q_PROPERTY(bool isDisconnecting READ isDisconnecting NOTIFY isDisconnectingChanged)
    Q_PROPERTY(std::optional<QString> connectionIssueSettingsURL READ connectionIssueSettingsURL NOTIFY
            connectionIssueSettingsURLChanged)
    Q_PROPERTY(bool isWaitingForTower READ isWaitingForTower NOTIFY isWaitingForTowerChanged)
    Q_PROPERTY(bool towerConnected READ towerConnected NOTIFY towerConnectedChanged)
    Q_PROPERTY(VPNSession session READ session NOTIFY sessionChanged)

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
    static constexpr int logLinesShown = 200;
    // The link offered while the tunnel service waits for approval ("settings:tunnel-service").
    static const QString tunnelServiceSettingsURL;

    // `services` must outlive the view-model. Follows the tunnel's status from now on.
    ConnectionViewModel(ConnectionServices& services, Timings timings, QObject* parent = nullptr);
    ~ConnectionViewModel() override;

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
    bool isDisconnecting() const { return m_isDisconnecting; }
    const std::optional<QString>& connectionIssueSettingsURL() const { return m_connectionIssueSettingsURL; }
    bool isWaitingForTower() const { return m_isWaitingForTower; }
    bool towerConnected() const { return m_towerConnected; }
    // The runtime's session as its last event brought it: whether the tunnel is up or coming up, its log.
    const VPNSession& session() const { return m_session; }

    // Who connects with what: the active account and its selected profile, and whether the account is
    // being switched (no connecting meanwhile); handed in by the application model for the network page.
    void setIdentity(const std::optional<AccountRecord>& account, const std::optional<ProfileRecord>& profile);
    void setSwitchingAccount(bool switching);
    const std::optional<AccountRecord>& activeAccount() const { return m_account; }
    // How the active account's company is shown; read off the GUI thread, empty until then.
    const QString& companyAlias() const { return m_companyAlias; }
    const std::optional<ProfileRecord>& selectedProfile() const { return m_profile; }
    bool isSwitchingAccount() const { return m_isSwitchingAccount; }
    // The profile header offers the two-factor setup; asking for it goes to the accounts.
    bool offersTwoFactorSetup() const { return m_offersTwoFactorSetup; }
    void setOffersTwoFactorSetup(bool offers);
    void requestTwoFactorSetup() { emit twoFactorSetupRequested(); }

    // Takes the start-up payload's library state and reads the gateways.
    void load(const StartupPayload& payload);
    // Sets the state from the tunnel service and the last status record, once at start-up.
    void reconcileFromCheckLogs();
    // Waits (at most the tower polls) for the management channel, then calls `done`. A call while a wait
    // runs ends with it.
    void waitForTower(std::function<void()> done);
    void startTowerWatch();
    // towerConnected keeps its last value until the watch starts again.
    void stopTowerWatch();
    // Reads the session's time every second while connected.
    void setConnectionPolling(bool active);
    // Emits connectionDataRefreshed() once the details have been read and applied.
    void refreshConnectionData();

    // Connecting with a profile that needs a code asks for it with oneTimeCodeNeeded().
    void connect();
    void connect(const ProfileRecord& profile, const std::optional<QString>& oneTimeCode);
    void disconnect();
    // The same, then `done(stopped)` on the GUI thread; false at once while another disconnect is under way.
    void disconnectThen(std::function<void(bool stopped)> done);
    // A disconnect made elsewhere (the forced one) is under way until the tunnel reports it disconnected.
    void markDisconnectRequested();
    void dismissConnectionIssue();
    void clearConnectionIssue();
    // The newest lines of the running tunnel's log, oldest first.
    QStringList connectionLogLines() const;
    void selectGateway(const QString& name);
    // Stops the tunnel before the identity changes; `done(false)` refuses the change, after
    // identityChangeRefused().
    void stopForIdentityChange(std::function<void(bool mayChange)> done);

    // For sleep and wake: the tunnel's and the channel's state as the services know them now, a stop with
    // its outcome, a stop whose end the tunnel's status reports, and a connect with its outcome.
    NEVPNStatus tunnelStatus() const;
    bool isTowerUp() const;
    void stopThen(std::function<void(bool stopped)> done);
    void stopInBackground();
    void reconnect(const ProfileRecord& profile, std::function<void(std::expected<void, BackendConnectError>)> done);

    void apply(const AppEvents::vpnStatus& event);
    void apply(const AppEvents::vpnSession& event);
    void apply(const AppEvents::vpnTraffic& event);
    void apply(const AppEvents::autoConnectWaiting& event);

signals:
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
    void isDisconnectingChanged();
    void connectionIssueSettingsURLChanged();
    void isWaitingForTowerChanged();
    void towerConnectedChanged();
    void sessionChanged();
    // The newest connection-details read has been applied, whether or not they changed.
    void connectionDataRefreshed();
    // connect() needs a one-time code for `profile` first.
    void oneTimeCodeNeeded(const ProfileRecord& profile);
    // The person disconnected (not a stop for sleep or an identity change).
    void disconnectRequested();
    // The tunnel did not stop, so the account or gateway stays; `reason` says so.
    void identityChangeRefused(const QString& reason);
    void connectionIssueDismissed();
    void identityChanged();
    void isSwitchingAccountChanged();
    void offersTwoFactorSetupChanged();
    void twoFactorSetupRequested();

private:
    template <typename T> void update(T& field, const T& value, void (ConnectionViewModel::*changed)())
    {
        updateProperty(*this, field, value, changed);
    }

    void pollSessionDuration();
    void appendTrafficSample(qint64 upload, qint64 download, qint64 timestampMs);
    void applyTunnelStatus(NEVPNStatus status);
    void primeTunnelStatus();
    void markTunnelAdopted();
    void clearTowerWait();
    void clearSession();
    bool disconnectPending() const { return m_disconnectRequestedAt.has_value(); }
    void beginPendingDisconnect();
    void endPendingDisconnect();
    bool tunnelIsUp() const;

    ConnectionServices& m_services;
    const Timings m_timings;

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
    bool m_isDisconnecting = false;
    std::optional<QString> m_connectionIssueSettingsURL;
    bool m_isWaitingForTower = false;
    bool m_towerConnected = true;
    VPNSession m_session;

    std::optional<AccountRecord> m_account;
    QString m_companyAlias;
    std::optional<ProfileRecord> m_profile;
    bool m_isSwitchingAccount = false;
    bool m_offersTwoFactorSetup = false;
    // Absent until the first traffic report, which only sets the baseline.
    std::optional<std::pair<qint64, qint64>> m_lastTrafficTotals;
    std::optional<QDateTime> m_disconnectRequestedAt;
    QTimer m_towerTimer;
    QTimer m_sessionTimer;
    QTimer m_towerWait;
    int m_towerPollsLeft = 0;
    std::function<void()> m_towerWaitDone;
    GenerationGate m_sessionPolls;
    bool m_sessionPollInFlight = false;
    bool m_sessionPollingWanted = false;
    GenerationGate m_detailsRefreshes;
    // Last: they finish their jobs before anything above goes.
    SerialQueue m_connectQueue { "Connection.connect" };
    SerialQueue m_workQueue { "Connection.work" };
};

} // namespace zarvo
