#include "ZarvoClient/UI/Features/Connection/ConnectionViewModel.h"

#include "ZarvoClient/UI/Features/Connection/ConnectionSessionViewModel.h"
#include "ZarvoFoundation/OffMain.h"

#include <QPointer>

#include <utility>

namespace zarvo {

namespace {
// The views read the tunnel as one ConnectionState; its two sources are mapped onto it here and nowhere else.

// The connection runtime's announcement of a change of its tunnel.
ConnectionState stateFromRuntimeStatus(VPNRuntimeStatus status)
{
    switch (status) {
    case VPNRuntimeStatus::connecting:
        return ConnectionState::connecting;
    case VPNRuntimeStatus::connected:
        return ConnectionState::connected;
    case VPNRuntimeStatus::disconnected:
        return ConnectionState::disconnected;
    case VPNRuntimeStatus::error:
        break;
    }
    return ConnectionState::error;
}

// The tunnel service's status. None while a stop runs: the views keep what they show until the tunnel is down.
std::optional<ConnectionState> stateFromTunnelStatus(NEVPNStatus status)
{
    switch (status) {
    case NEVPNStatus::connecting:
    case NEVPNStatus::reasserting:
        return ConnectionState::connecting;
    case NEVPNStatus::connected:
        return ConnectionState::connected;
    case NEVPNStatus::invalid:
    case NEVPNStatus::disconnected:
        return ConnectionState::disconnected;
    case NEVPNStatus::disconnecting:
        break;
    }
    return std::nullopt;
}
} // namespace

QString ConnectionViewModel::unexpectedEndIssue(const QString& reason)
{
    return QStringLiteral("OpenVPN stopped unexpectedly (%1). Press the power button to connect again.").arg(reason);
}

QString ConnectionViewModel::failedConnectIssue(const QString& reason)
{
    return QStringLiteral("OpenVPN could not connect (%1). Send this message to your network administrator, who can "
                          "correct the profile or this computer's OpenVPN.")
        .arg(reason);
}

const QString ConnectionViewModel::tunnelServiceSettingsURL = QStringLiteral("settings:tunnel-service");

ConnectionViewModel::ConnectionViewModel(ConnectionServices& services, SerialQueue& work,
    const IdentityViewModel& identity, ConnectionSessionViewModel& session, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_work(work)
    , m_identity(identity)
    , m_session(session)
{
    m_services.observeTunnelStatus(
        [self = QPointer(this)] {
            if (self)
                self->primeTunnelStatus();
        },
        [self = QPointer(this)](NEVPNStatus status, const QString& reason) {
            if (!self)
                return;
            self->applyTunnelStatus(status, reason);
            emit self->tunnelStatusReported(status);
        });
    m_reconnectPatience.setSingleShot(true);
    m_reconnectPatience.setInterval(std::chrono::seconds(30));
    QObject::connect(&m_reconnectPatience, &QTimer::timeout, this,
        [this] { update(m_reconnectTakingLong, true, &ConnectionViewModel::reconnectTakingLongChanged); });
    // Before any view hears of the new state.
    QObject::connect(this, &ConnectionViewModel::connectionStateChanged, &m_session,
        &ConnectionSessionViewModel::followConnectionState);
}

ConnectionViewModel::~ConnectionViewModel() = default;

void ConnectionViewModel::load(const StartupPayload& payload)
{
    if (payload.isLibOQSAvailable == m_libOQSAvailable && payload.libOQSDiagnostics == m_libOQSDiagnostics)
        return;
    m_libOQSAvailable = payload.isLibOQSAvailable;
    m_libOQSDiagnostics = payload.libOQSDiagnostics;
    emit libOQSChanged(m_libOQSAvailable, m_libOQSDiagnostics);
}

void ConnectionViewModel::reconcileFromCheckLogs(std::function<void()> done)
{
    offMain(
        this, m_statusReads, [&services = m_services] { return services.checkLogs(); },
        [this, done = std::move(done)](const QList<VPNStatusRecord>& records) {
            reconcile(records);
            if (done)
                done();
        });
}

void ConnectionViewModel::reconcile(const QList<VPNStatusRecord>& records)
{
    const std::optional<VPNStatusRecord> last = records.isEmpty() ? std::nullopt : std::optional(records.first());
    const bool lastIsError = last && last->connection.toUpper().startsWith(QLatin1String("ERROR"));

    switch (stateFromTunnelStatus(m_services.tunnelStatus()).value_or(ConnectionState::disconnected)) {
    case ConnectionState::connecting:
        setState(ConnectionState::connecting);
        setIssue(std::nullopt);
        return;
    case ConnectionState::connected:
        if (disconnectPending())
            return;
        setIssue(std::nullopt);
        if (m_connectionState != ConnectionState::connected) {
            setState(ConnectionState::connected);
            m_session.restartTrafficBaseline();
            m_session.refreshConnectionData();
        }
        return;
    case ConnectionState::disconnected:
    case ConnectionState::error:
    case ConnectionState::invalid:
        break;
    }
    setState(lastIsError ? ConnectionState::error : ConnectionState::disconnected);
    setIssue(lastIsError ? last->issueMessage : std::nullopt);
}

// Tunnel status.

NEVPNStatus ConnectionViewModel::tunnelStatus() const
{
    return m_services.tunnelStatus();
}

void ConnectionViewModel::primeTunnelStatus()
{
    // A tunnel left up by an earlier run shows as connected from the start.
    if (m_services.tunnelStatus() != NEVPNStatus::connected)
        return;
    setState(ConnectionState::connected);
    m_session.restartTrafficBaseline();
}

void ConnectionViewModel::applyTunnelStatus(NEVPNStatus status, const QString& reason)
{
    const bool wasUp = m_connectionState == ConnectionState::connected || m_reconnectReason.has_value();
    // The service's own account, whatever the runtime said in between: its end of a connect follows its start.
    const bool wasConnecting = std::exchange(m_lastTunnelStatus, status) == NEVPNStatus::connecting;
    if (status != NEVPNStatus::reasserting)
        setReconnectReason(std::nullopt);
    const std::optional<ConnectionState> state = stateFromTunnelStatus(status);
    if (!state)
        return;
    switch (*state) {
    case ConnectionState::disconnected:
        m_services.stopTransferRelay();
        // A tunnel that ends with a reason ended by itself (openvpn killed, given up or refusing the profile): said,
        // never silent.
        if ((wasUp || wasConnecting) && !reason.isEmpty() && !disconnectPending()) {
            setState(ConnectionState::error);
            setIssue(wasUp ? unexpectedEndIssue(reason) : failedConnectIssue(reason));
            return;
        }
        if (m_connectionState != ConnectionState::error)
            setState(ConnectionState::disconnected);
        return;
    case ConnectionState::connecting:
        if (disconnectPending())
            return;
        // A tunnel that was up is down until it is connected again: no "Connected", no session time, the relay
        // stays with the tunnel.
        if (status == NEVPNStatus::reasserting)
            setReconnectReason(reason);
        setState(ConnectionState::connecting);
        return;
    case ConnectionState::connected:
        if (disconnectPending())
            return;
        setState(ConnectionState::connected);
        m_services.startTransferRelay();
        return;
    case ConnectionState::error:
    case ConnectionState::invalid:
        return;
    }
}

void ConnectionViewModel::setReconnectReason(const std::optional<QString>& reason)
{
    if (!reason) {
        m_reconnectPatience.stop();
        update(m_reconnectTakingLong, false, &ConnectionViewModel::reconnectTakingLongChanged);
    } else if (!m_reconnectReason) {
        m_reconnectPatience.start();
    }
    update(m_reconnectReason, reason, &ConnectionViewModel::reconnectReasonChanged);
}

bool ConnectionViewModel::tunnelIsUp() const
{
    const NEVPNStatus status = m_services.tunnelStatus();
    return status != NEVPNStatus::invalid && status != NEVPNStatus::disconnected;
}

// Events.

void ConnectionViewModel::apply(const AppEvents::vpnStatus& event)
{
    const ConnectionState state = stateFromRuntimeStatus(event.status);
    const bool personDisconnected = disconnectPending();
    if (personDisconnected) {
        if (state == ConnectionState::connecting || state == ConnectionState::connected)
            return;
        if (state == ConnectionState::disconnected)
            endPendingDisconnect();
    }
    if (state != ConnectionState::connecting)
        setReconnectReason(std::nullopt);
    // The runtime's own end of an attempt that already said why (the service's reason, its failure) comes after it
    // and says nothing new: the issue stays until the person acts.
    if (state == ConnectionState::disconnected && m_connectionState == ConnectionState::error && !event.issue
        && !personDisconnected) {
        m_session.clear();
        return;
    }
    setState(state);
    if (event.issue)
        setIssue(event.issue);
    if (state == ConnectionState::connected)
        m_session.refreshConnectionDataSoon();
    if (state == ConnectionState::disconnected)
        m_session.clear();
}

void ConnectionViewModel::apply(const AppEvents::autoConnectWaiting& event)
{
    update(m_autoConnectWaiting, event.text, &ConnectionViewModel::autoConnectWaitingChanged);
}

} // namespace zarvo
