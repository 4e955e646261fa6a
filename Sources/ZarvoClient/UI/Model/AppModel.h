#pragma once

#include "ZarvoClient/Core/AppEvent.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/TransferViewState.h"
#include "ZarvoClient/UI/Features/Accounts/AccountsViewModel.h"
#include "ZarvoClient/UI/Features/Connection/ConnectionViewModel.h"
#include "ZarvoClient/UI/Features/Notifications/NotificationsViewModel.h"
#include "ZarvoClient/UI/Model/AppRoute.h"
#include "ZarvoClient/UI/Model/AppServices.h"
#include "ZarvoClient/UI/Model/ModelClock.h"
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
    Q_PROPERTY(std::optional<QString> startupError READ startupError NOTIFY startupErrorChanged)
    Q_PROPERTY(bool isStartingUp READ isStartingUp NOTIFY isStartingUpChanged)
    Q_PROPERTY(QKDActivity qkdActivity READ qkdActivity NOTIFY qkdActivityChanged)
    Q_PROPERTY(QList<SecurityFinding> securityFindings READ securityFindings NOTIFY securityFindingsChanged)
    Q_PROPERTY(std::optional<RDPConsentRequest> pendingConsent READ pendingConsent NOTIFY pendingConsentChanged)
    Q_PROPERTY(bool ossiaEnabled READ ossiaEnabled NOTIFY ossiaEnabledChanged)
    Q_PROPERTY(bool ossiaEverGranted READ ossiaEverGranted NOTIFY ossiaEverGrantedChanged)
    Q_PROPERTY(qint64 ossiaPolicyStamp READ ossiaPolicyStamp NOTIFY ossiaPolicyStampChanged)
    Q_PROPERTY(QList<TransferPeer> transferPeers READ transferPeers NOTIFY transferPeersChanged)
    Q_PROPERTY(std::optional<TransferConsentPrompt> pendingTransferConsent READ pendingTransferConsent NOTIFY
            pendingTransferConsentChanged)
    Q_PROPERTY(std::optional<CompletedTransfer> completedTransfer READ completedTransfer WRITE setCompletedTransfer
            NOTIFY completedTransferChanged)
    Q_PROPERTY(std::optional<PeerFile> pendingSend READ pendingSend WRITE setPendingSend NOTIFY pendingSendChanged)
    Q_PROPERTY(std::optional<ActiveDirectTransfer> activeDirectTransfer READ activeDirectTransfer WRITE
            setActiveDirectTransfer NOTIFY activeDirectTransferChanged)
    Q_PROPERTY(std::optional<PeerFile> declinedSend READ declinedSend WRITE setDeclinedSend NOTIFY declinedSendChanged)
    Q_PROPERTY(std::optional<CancelledTransfer> cancelledTransfer READ cancelledTransfer WRITE setCancelledTransfer
            NOTIFY cancelledTransferChanged)
    Q_PROPERTY(std::optional<PeerFile> sentTransfer READ sentTransfer WRITE setSentTransfer NOTIFY sentTransferChanged)
    Q_PROPERTY(std::optional<TransferProgress> activeTransfer READ activeTransfer NOTIFY activeTransferChanged)

public:
    using Timings = ConnectionViewModel::Timings;

    static constexpr qsizetype findingsLimit = 200;

    // `services` must outlive the model. Subscribes to the event bus and follows the tunnel's status.
    explicit AppModel(AppServices& services, QObject* parent = nullptr);
    AppModel(AppServices& services, Timings timings, QObject* parent = nullptr);
    ~AppModel() override;

    const AppRoute& route() const { return m_route; }
    const std::optional<QString>& startupError() const { return m_startupError; }
    bool isStartingUp() const { return m_isStartingUp; }
    QKDActivity qkdActivity() const { return m_qkdActivity; }
    const QList<SecurityFinding>& securityFindings() const { return m_securityFindings; }
    const std::optional<RDPConsentRequest>& pendingConsent() const { return m_pendingConsent; }
    bool ossiaEnabled() const { return m_ossiaEnabled; }
    bool ossiaEverGranted() const { return m_ossiaEverGranted; }
    qint64 ossiaPolicyStamp() const { return m_ossiaPolicyStamp; }
    const QList<TransferPeer>& transferPeers() const { return m_transferPeers; }
    const std::optional<TransferConsentPrompt>& pendingTransferConsent() const { return m_pendingTransferConsent; }
    const std::optional<CompletedTransfer>& completedTransfer() const { return m_completedTransfer; }
    const std::optional<PeerFile>& pendingSend() const { return m_pendingSend; }
    const std::optional<ActiveDirectTransfer>& activeDirectTransfer() const { return m_activeDirectTransfer; }
    const std::optional<PeerFile>& declinedSend() const { return m_declinedSend; }
    const std::optional<CancelledTransfer>& cancelledTransfer() const { return m_cancelledTransfer; }
    const std::optional<PeerFile>& sentTransfer() const { return m_sentTransfer; }
    const std::optional<TransferProgress>& activeTransfer() const { return m_activeTransfer; }
    ConnectionViewModel& connection() { return m_connection; }
    const ConnectionViewModel& connection() const { return m_connection; }
    AccountsViewModel& accounts() { return m_accounts; }
    const AccountsViewModel& accounts() const { return m_accounts; }
    NotificationsViewModel& notifications() { return m_notifications; }
    const NotificationsViewModel& notifications() const { return m_notifications; }

    // Assigning a page without an active account goes to the account gate instead.
    void setRoute(const AppRoute& value);
    void setCompletedTransfer(const std::optional<CompletedTransfer>& value);
    void setPendingSend(const std::optional<PeerFile>& value);
    void setActiveDirectTransfer(const std::optional<ActiveDirectTransfer>& value);
    void setDeclinedSend(const std::optional<PeerFile>& value);
    void setCancelledTransfer(const std::optional<CancelledTransfer>& value);
    void setSentTransfer(const std::optional<PeerFile>& value);

    // Start-up and routing. runStartup() emits startupFinished() when it is done.
    void runStartup();
    void loadStartupPayload();
    // Waits (at most the tower polls) for the management channel, then shows the network page.
    void enterApp(std::function<void()> done = {});

    // Follows sleep and wake from now on: the sleep is held while the tunnel is up, the tunnel is stopped
    // before the computer sleeps and brought back after it woke. Both must outlive the model.
    void observeSleepAndWake(SleepWatch& watch, ModelClock& clock = ModelClock::system());

    // Where the connection's tunnel-service link leads: the settings page, whose Permissions card enables the
    // tunnel service again.
    void openTunnelServiceSettings();
    // Whether that was asked since the last call; the settings page takes it when it is made.
    bool takeTunnelServiceRequest();

    // Notifications and consent answers.
    // The toast of the network page: none while the issue banner already says it.
    std::optional<NotificationRecord> latestNetworkNotification() const;
    static bool sameUserMessage(const QString& left, const QString& right);
    void respondToConsent(bool accepted);
    // Without a folder the file goes to the chosen save folder.
    void respondToTransferConsent(bool accepted, const std::optional<QString>& folder);

signals:
    void routeChanged();
    void startupErrorChanged();
    void isStartingUpChanged();
    void qkdActivityChanged();
    void securityFindingsChanged();
    void pendingConsentChanged();
    void ossiaEnabledChanged();
    void ossiaEverGrantedChanged();
    void ossiaPolicyStampChanged();
    void transferPeersChanged();
    void pendingTransferConsentChanged();
    void completedTransferChanged();
    void pendingSendChanged();
    void activeDirectTransferChanged();
    void declinedSendChanged();
    void cancelledTransferChanged();
    void sentTransferChanged();
    void activeTransferChanged();
    void startupFinished();

private:
    template <typename T> void update(T& field, const T& value, void (AppModel::*changed)())
    {
        if (field == value)
            return;
        field = value;
        emit(this->*changed)();
    }

    void handle(const AppEvent& event);
    void apply(const AppEvents::vpnStatus& event);
    void apply(const AppEvents::vpnTraffic& event);
    void apply(const AppEvents::autoConnectWaiting& event);
    void apply(const AppEvents::totpQR& event);
    void apply(const AppEvents::notification& event);
    void apply(const AppEvents::accountRemovedByServer& event);
    void apply(const AppEvents::ossiaPolicy& event);
    void apply(const AppEvents::securityAlert& event);
    void apply(const AppEvents::rdpConsentRequest& event);
    void apply(const AppEvents::peersUpdated& event);
    void apply(const AppEvents::transferAborted& event);
    void apply(const AppEvents::transferActive& event);
    void apply(const AppEvents::transferConsentRequest& event);
    void apply(const AppEvents::rdpSessionEnded& event);
    void apply(const AppEvents::transferReceived& event);
    void apply(const AppEvents::transferSent& event);
    void apply(const AppEvents::transferProgress& event);
    void apply(const AppEvents::qkdActivity& event);
    void apply(const AppEvents::refreshAppVariables& event);
    void apply(const AppEvents::pageRefresh& event);
    void apply(const AppEvents::transferConsentExpired& event);
    // widgetEntriesChanged, authResult, newCertificate, updateDownloadProgress, authStarted and
    // companyPolicyChanged are not the views' business.
    template <typename Ignored> void apply(const Ignored&) { }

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
    void forwardIdentity();

    AppServices& m_services;

    AppRoute m_route;
    std::optional<QString> m_startupError;
    bool m_isStartingUp = false;
    QKDActivity m_qkdActivity = QKDActivity::idle;
    QList<SecurityFinding> m_securityFindings;
    std::optional<RDPConsentRequest> m_pendingConsent;
    bool m_ossiaEnabled = false;
    bool m_ossiaEverGranted = false;
    qint64 m_ossiaPolicyStamp = 0;
    QList<TransferPeer> m_transferPeers;
    std::optional<TransferConsentPrompt> m_pendingTransferConsent;
    std::optional<CompletedTransfer> m_completedTransfer;
    std::optional<PeerFile> m_pendingSend;
    std::optional<ActiveDirectTransfer> m_activeDirectTransfer;
    std::optional<PeerFile> m_declinedSend;
    std::optional<CancelledTransfer> m_cancelledTransfer;
    std::optional<PeerFile> m_sentTransfer;
    std::optional<TransferProgress> m_activeTransfer;
    bool m_tunnelServiceRequested = false;

    EventBus::Subscription m_subscription;
    bool m_wasConnectedBeforeSleep = false;
    std::optional<QDateTime> m_intentWithdrawnAt;
    SleepWatch* m_sleepWatch = nullptr;
    ModelClock* m_clock = &ModelClock::system();
    bool m_stoppingForSleep = false;
    // The features' view-models; the account's identity is forwarded to the connection as it changes.
    ConnectionViewModel m_connection;
    AccountsViewModel m_accounts;
    NotificationsViewModel m_notifications;
};

} // namespace zarvo
