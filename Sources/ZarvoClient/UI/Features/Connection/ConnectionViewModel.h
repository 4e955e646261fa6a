#pragma once

#include "ZarvoClient/Core/AppEvent.h"
#include "ZarvoClient/Core/ConnectionState.h"
#include "ZarvoClient/Core/StartupPayload.h"
#include "ZarvoClient/UI/Features/Connection/ConnectionServices.h"
#include "ZarvoClient/UI/Features/PropertyUpdate.h"
#include "ZarvoFoundation/SerialQueue.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <chrono>

#include <expected>
#include <functional>
#include <optional>

namespace zarvo {

class ConnectionSessionViewModel;
class IdentityViewModel;

// The tunnel as the app shows it: its state, its issue and the auto-connect wait, the connect and disconnect
// actions, and the post-quantum library its keys need. Lives on the GUI thread; each change signal fires only
// when its value changed and carries it. Ends and takes over the session the session view-model shows.
class ConnectionViewModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectionViewModel)

    Q_PROPERTY(ConnectionState connectionState READ connectionState NOTIFY connectionStateChanged)
    Q_PROPERTY(std::optional<QString> connectionIssue READ connectionIssue NOTIFY connectionIssueChanged)
    Q_PROPERTY(std::optional<QString> connectionIssueSettingsURL READ connectionIssueSettingsURL NOTIFY
            connectionIssueSettingsURLChanged)
    Q_PROPERTY(std::optional<QString> autoConnectWaiting READ autoConnectWaiting NOTIFY autoConnectWaitingChanged)
    Q_PROPERTY(bool isDisconnecting READ isDisconnecting NOTIFY isDisconnectingChanged)
    Q_PROPERTY(std::optional<QString> reconnectReason READ reconnectReason NOTIFY reconnectReasonChanged)
    Q_PROPERTY(bool reconnectTakingLong READ reconnectTakingLong NOTIFY reconnectTakingLongChanged)

public:
    // The link offered while the tunnel service waits for approval ("settings:tunnel-service").
    static const QString tunnelServiceSettingsURL;
    // The issue of a tunnel that ended without anyone stopping it; `reason` is the tunnel service's.
    static QString unexpectedEndIssue(const QString& reason);
    // The issue of a connect that ended before the tunnel was up; `reason` is the tunnel service's (openvpn's words).
    static QString failedConnectIssue(const QString& reason);

    // `services`, `work`, `identity` and `session` must outlive the view-model; disconnects run on `work`.
    // Follows the tunnel's status from now on.
    ConnectionViewModel(ConnectionServices& services, SerialQueue& work, const IdentityViewModel& identity,
        ConnectionSessionViewModel& session, QObject* parent = nullptr);
    ~ConnectionViewModel() override;

    ConnectionState connectionState() const { return m_connectionState; }
    const std::optional<QString>& connectionIssue() const { return m_connectionIssue; }
    const std::optional<QString>& connectionIssueSettingsURL() const { return m_connectionIssueSettingsURL; }
    const std::optional<QString>& autoConnectWaiting() const { return m_autoConnectWaiting; }
    bool isDisconnecting() const { return m_isDisconnecting; }
    // While a tunnel that was up is being re-established (the state is then connecting): the service's word for
    // why; none otherwise.
    const std::optional<QString>& reconnectReason() const { return m_reconnectReason; }
    // The re-establishing has gone on for the reconnect patience (30 s) and more.
    bool reconnectTakingLong() const { return m_reconnectTakingLong; }
    void setReconnectPatience(std::chrono::milliseconds patience) { m_reconnectPatience.setInterval(patience); }
    bool libOQSAvailable() const { return m_libOQSAvailable; }
    const QString& libOQSDiagnostics() const { return m_libOQSDiagnostics; }

    // Takes the start-up payload's library state.
    void load(const StartupPayload& payload);
    // Sets the state from the tunnel service and the last status record, read off the GUI thread; `done` runs once
    // the state is set.
    void reconcileFromCheckLogs(std::function<void()> done = {});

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
    // Stops the tunnel before the identity changes; `done(false)` refuses the change, after
    // identityChangeRefused().
    void stopForIdentityChange(std::function<void(bool mayChange)> done);

    // For sleep and wake: the tunnel's state as the services know it now, a stop with its outcome, a stop
    // whose end the tunnel's status reports, and a connect with its outcome.
    NEVPNStatus tunnelStatus() const;
    void stopThen(std::function<void(bool stopped)> done);
    void stopInBackground();
    void reconnect(const ProfileRecord& profile, std::function<void(std::expected<void, BackendConnectError>)> done);

    void apply(const AppEvents::vpnStatus& event);
    void apply(const AppEvents::autoConnectWaiting& event);

signals:
    void connectionStateChanged(ConnectionState state);
    void connectionIssueChanged(const std::optional<QString>& issue);
    void connectionIssueSettingsURLChanged(const std::optional<QString>& url);
    void autoConnectWaitingChanged(const std::optional<QString>& text);
    void isDisconnectingChanged(bool disconnecting);
    void reconnectReasonChanged(const std::optional<QString>& reason);
    void reconnectTakingLongChanged(bool takingLong);
    void libOQSChanged(bool available, const QString& diagnostics);
    // connect() needs a one-time code for `profile` first.
    void oneTimeCodeNeeded(const ProfileRecord& profile);
    // The person disconnected (not a stop for sleep or an identity change).
    void disconnectRequested();
    // The tunnel did not stop, so the account or gateway stays; `reason` says so.
    void identityChangeRefused(const QString& reason);
    void connectionIssueDismissed();
    // Each status the tunnel service reports, after the state above follows it; unlike the change signals, a
    // repeat of the last status comes through too.
    void tunnelStatusReported(NEVPNStatus status);

private:
    template <typename T, typename Signal> void update(T& field, const T& value, Signal changed)
    {
        updateProperty(*this, field, value, changed);
    }

    void setState(ConnectionState state)
    {
        update(m_connectionState, state, &ConnectionViewModel::connectionStateChanged);
    }
    void setIssue(const std::optional<QString>& issue)
    {
        update(m_connectionIssue, issue, &ConnectionViewModel::connectionIssueChanged);
    }
    void setIssueSettingsURL(const std::optional<QString>& url)
    {
        update(m_connectionIssueSettingsURL, url, &ConnectionViewModel::connectionIssueSettingsURLChanged);
    }
    void reconcile(const QList<VPNStatusRecord>& records);
    void applyTunnelStatus(NEVPNStatus status, const QString& reason);
    void setReconnectReason(const std::optional<QString>& reason);
    void primeTunnelStatus();
    bool disconnectPending() const { return m_disconnectRequestedAt.has_value(); }
    void beginPendingDisconnect();
    void endPendingDisconnect();
    bool tunnelIsUp() const;

    ConnectionServices& m_services;
    SerialQueue& m_work;
    const IdentityViewModel& m_identity;
    ConnectionSessionViewModel& m_session;

    ConnectionState m_connectionState = ConnectionState::disconnected;
    std::optional<QString> m_connectionIssue;
    std::optional<QString> m_connectionIssueSettingsURL;
    std::optional<QString> m_autoConnectWaiting;
    bool m_isDisconnecting = false;
    std::optional<QString> m_reconnectReason;
    NEVPNStatus m_lastTunnelStatus = NEVPNStatus::invalid; // as the service last pushed it
    bool m_reconnectTakingLong = false;
    QTimer m_reconnectPatience;
    bool m_libOQSAvailable = true;
    QString m_libOQSDiagnostics;
    std::optional<QDateTime> m_disconnectRequestedAt;
    // Last: they finish their jobs before anything above goes. The status records are read on a queue of their
    // own, so a disconnect or connect that takes its time does not hold them up.
    SerialQueue m_connectQueue { "Connection.connect" };
    SerialQueue m_statusReads { "Connection.statusReads" };
};

} // namespace zarvo
