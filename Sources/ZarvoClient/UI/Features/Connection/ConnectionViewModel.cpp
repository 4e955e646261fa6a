#include "ZarvoClient/UI/Features/Connection/ConnectionViewModel.h"

#include "ZarvoClient/Core/Log.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoFoundation/OffMain.h"

#include <QPointer>

namespace zarvo {

namespace {
const QString noSession = QStringLiteral("00:00:00");

// The details with the figures that moved since they were read; details not read yet (or the "not connected"
// entry) stay as they are.
ConnectionData withLiveFigures(ConnectionData data, const QList<std::pair<QString, QString>>& figures)
{
    for (auto& [label, value] : data) {
        for (const auto& [figure, now] : figures) {
            if (label == figure)
                value = now;
        }
    }
    return data;
}

QList<std::pair<QString, QString>> trafficFigures(const VPNSession& session)
{
    const QString received = QString::number(session.bytesReceived);
    const QString sent = QString::number(session.bytesSent);
    return { { QStringLiteral("Bytes in"), received }, { QStringLiteral("Bytes out"), sent },
        { QStringLiteral("Total bytes in"), received }, { QStringLiteral("Total bytes Out"), sent } };
}

ConnectionState stateFromStatusWord(const QString& status)
{
    const QString word = status.toUpper();
    if (word.startsWith(QLatin1String("ERROR")))
        return ConnectionState::error;
    return connectionStateFromRawValue(word).value_or(ConnectionState::disconnected);
}
} // namespace

const QString ConnectionViewModel::tunnelServiceSettingsURL = QStringLiteral("settings:tunnel-service");

ConnectionViewModel::ConnectionViewModel(ConnectionServices& services, Timings timings, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_timings(timings)
{
    m_services.observeTunnelStatus(
        [self = QPointer(this)] {
            if (self)
                self->primeTunnelStatus();
        },
        [self = QPointer(this)](NEVPNStatus status) {
            if (self)
                self->applyTunnelStatus(status);
        });

    m_towerTimer.setInterval(m_timings.towerWatch);
    QObject::connect(&m_towerTimer, &QTimer::timeout, this, [this] {
        update(m_towerConnected, m_services.isTowerConnected(), &ConnectionViewModel::towerConnectedChanged);
    });
    m_sessionTimer.setInterval(m_timings.sessionPoll);
    QObject::connect(&m_sessionTimer, &QTimer::timeout, this, &ConnectionViewModel::pollSessionDuration);
    // Only a connected session has a time to read: no timer ticks otherwise.
    QObject::connect(this, &ConnectionViewModel::connectionStateChanged, this, [this] {
        const bool wanted = m_sessionPollingWanted && m_connectionState == ConnectionState::connected;
        if (wanted != m_sessionTimer.isActive())
            setConnectionPolling(m_sessionPollingWanted);
    });
    m_towerWait.setInterval(m_timings.towerPoll);
    QObject::connect(&m_towerWait, &QTimer::timeout, this, [this] {
        if (--m_towerPollsLeft <= 0 || m_services.isTowerConnected())
            clearTowerWait();
    });
}

ConnectionViewModel::~ConnectionViewModel() = default;

void ConnectionViewModel::setIdentity(
    const std::optional<AccountRecord>& account, const std::optional<ProfileRecord>& profile)
{
    if (account == m_account && profile == m_profile)
        return;
    const bool sameCompany = account && m_account && account->companyName == m_account->companyName;
    m_account = account;
    m_profile = profile;
    if (!sameCompany)
        m_companyAlias.clear();
    emit identityChanged();
    if (!account || sameCompany)
        return;
    offMain(
        this, m_workQueue,
        [&services = m_services, name = account->companyName] { return services.companyAlias(name); },
        [this, name = account->companyName](const QString& alias) {
            // An answer for a company that is no longer the active one is dropped.
            if (m_account && m_account->companyName == name)
                update(m_companyAlias, alias, &ConnectionViewModel::identityChanged);
        });
}

void ConnectionViewModel::setSwitchingAccount(bool switching)
{
    update(m_isSwitchingAccount, switching, &ConnectionViewModel::isSwitchingAccountChanged);
}

void ConnectionViewModel::setOffersTwoFactorSetup(bool offers)
{
    update(m_offersTwoFactorSetup, offers, &ConnectionViewModel::offersTwoFactorSetupChanged);
}

void ConnectionViewModel::load(const StartupPayload& payload)
{
    update(m_libOQSAvailable, payload.isLibOQSAvailable, &ConnectionViewModel::libOQSAvailableChanged);
    update(m_libOQSDiagnostics, payload.libOQSDiagnostics, &ConnectionViewModel::libOQSDiagnosticsChanged);
    const Gateways::Listing listing = m_services.gateways();
    update(m_gateways, listing.names, &ConnectionViewModel::gatewaysChanged);
    update(m_activeGateway, listing.active, &ConnectionViewModel::activeGatewayChanged);
}

void ConnectionViewModel::reconcileFromCheckLogs()
{
    const QList<VPNStatusRecord> records = m_services.checkLogs();
    const std::optional<VPNStatusRecord> last = records.isEmpty() ? std::nullopt : std::optional(records.first());
    const bool lastIsError = last && last->connection.toUpper().startsWith(QLatin1String("ERROR"));

    switch (m_services.tunnelStatus()) {
    case NEVPNStatus::connecting:
    case NEVPNStatus::reasserting:
        update(m_connectionState, ConnectionState::connecting, &ConnectionViewModel::connectionStateChanged);
        update(m_connectionIssue, std::optional<QString> {}, &ConnectionViewModel::connectionIssueChanged);
        return;
    case NEVPNStatus::connected:
        if (disconnectPending())
            return;
        update(m_connectionIssue, std::optional<QString> {}, &ConnectionViewModel::connectionIssueChanged);
        if (m_connectionState != ConnectionState::connected) {
            update(m_connectionState, ConnectionState::connected, &ConnectionViewModel::connectionStateChanged);
            markTunnelAdopted();
            refreshConnectionData();
        }
        return;
    case NEVPNStatus::invalid:
    case NEVPNStatus::disconnected:
    case NEVPNStatus::disconnecting:
        break;
    }
    update(m_connectionState, lastIsError ? ConnectionState::error : ConnectionState::disconnected,
        &ConnectionViewModel::connectionStateChanged);
    update(m_connectionIssue, lastIsError ? last->issueMessage : std::nullopt,
        &ConnectionViewModel::connectionIssueChanged);
}

// The management channel.

void ConnectionViewModel::waitForTower(std::function<void()> done)
{
    if (m_towerWaitDone) {
        m_towerWaitDone = [first = std::move(m_towerWaitDone), done = std::move(done)] {
            first();
            if (done)
                done();
        };
        return;
    }
    m_towerWaitDone = done ? std::move(done) : [] {};
    if (m_services.isTowerConnected()) {
        clearTowerWait();
        return;
    }
    update(m_isWaitingForTower, true, &ConnectionViewModel::isWaitingForTowerChanged);
    m_towerPollsLeft = m_timings.towerPolls;
    m_towerWait.start();
}

void ConnectionViewModel::clearTowerWait()
{
    m_towerWait.stop();
    update(m_isWaitingForTower, false, &ConnectionViewModel::isWaitingForTowerChanged);
    update(m_towerConnected, m_services.isTowerConnected(), &ConnectionViewModel::towerConnectedChanged);
    if (auto done = std::exchange(m_towerWaitDone, {}))
        done();
}

void ConnectionViewModel::startTowerWatch()
{
    update(m_towerConnected, m_services.isTowerConnected(), &ConnectionViewModel::towerConnectedChanged);
    m_towerTimer.start();
}

void ConnectionViewModel::stopTowerWatch()
{
    m_towerTimer.stop();
}

bool ConnectionViewModel::isTowerUp() const
{
    return m_services.isTowerConnected();
}

// Session details.

void ConnectionViewModel::setConnectionPolling(bool active)
{
    m_sessionPollingWanted = active;
    m_sessionTimer.stop();
    m_sessionPolls.advance();
    if (active && m_connectionState == ConnectionState::connected)
        m_sessionTimer.start();
}

void ConnectionViewModel::pollSessionDuration()
{
    // One read in flight; an answer that comes back after polling stopped is dropped.
    if (m_connectionState != ConnectionState::connected || m_sessionPollInFlight)
        return;
    m_sessionPollInFlight = true;
    const auto token = m_sessionPolls.current();
    offMain(
        this, m_workQueue, [&services = m_services] { return services.sessionDuration(); },
        [this, token](const QString& duration) {
            m_sessionPollInFlight = false;
            if (!m_sessionPolls.isCurrent(token) || m_connectionState != ConnectionState::connected)
                return;
            update(m_sessionDuration, duration, &ConnectionViewModel::sessionDurationChanged);
            update(m_connectionData,
                withLiveFigures(m_connectionData, { { QStringLiteral("Session Duration"), duration } }),
                &ConnectionViewModel::connectionDataChanged);
        });
}

void ConnectionViewModel::refreshConnectionData()
{
    const auto token = m_detailsRefreshes.advance();
    offMain(
        this, m_workQueue, [&services = m_services] { return services.connectionData(); },
        [this, token](const ConnectionData& data) {
            if (!m_detailsRefreshes.isCurrent(token))
                return;
            update(m_connectionData, data, &ConnectionViewModel::connectionDataChanged);
            const QString duration = valueOf(data, QStringLiteral("Session Duration"));
            update(m_sessionDuration, duration.isEmpty() ? noSession : duration,
                &ConnectionViewModel::sessionDurationChanged);
            emit connectionDataRefreshed();
        });
}

void ConnectionViewModel::clearSession()
{
    // A refresh still in flight would bring the old session back.
    m_detailsRefreshes.advance();
    update(m_connectionData, ConnectionData {}, &ConnectionViewModel::connectionDataChanged);
    update(m_sessionDuration, noSession, &ConnectionViewModel::sessionDurationChanged);
}

QStringList ConnectionViewModel::connectionLogLines() const
{
    if (m_session.logPath.isEmpty())
        return {};
    return Files::lastLines(m_session.logPath, logLinesShown);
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
    update(m_connectionState, ConnectionState::connected, &ConnectionViewModel::connectionStateChanged);
    markTunnelAdopted();
}

void ConnectionViewModel::markTunnelAdopted()
{
    m_lastTrafficTotals.reset();
}

void ConnectionViewModel::applyTunnelStatus(NEVPNStatus status)
{
    switch (status) {
    case NEVPNStatus::invalid:
    case NEVPNStatus::disconnected:
        m_services.stopTransferRelay();
        if (m_connectionState != ConnectionState::error)
            update(m_connectionState, ConnectionState::disconnected, &ConnectionViewModel::connectionStateChanged);
        return;
    case NEVPNStatus::connecting:
    case NEVPNStatus::reasserting:
        if (!disconnectPending())
            update(m_connectionState, ConnectionState::connecting, &ConnectionViewModel::connectionStateChanged);
        return;
    case NEVPNStatus::connected:
        if (disconnectPending())
            return;
        update(m_connectionState, ConnectionState::connected, &ConnectionViewModel::connectionStateChanged);
        m_services.startTransferRelay();
        return;
    case NEVPNStatus::disconnecting:
        return;
    }
}

bool ConnectionViewModel::tunnelIsUp() const
{
    const NEVPNStatus status = m_services.tunnelStatus();
    return status != NEVPNStatus::invalid && status != NEVPNStatus::disconnected;
}

// Events.

void ConnectionViewModel::apply(const AppEvents::vpnStatus& event)
{
    const ConnectionState state = stateFromStatusWord(event.status);
    if (disconnectPending()) {
        if (state == ConnectionState::connecting || state == ConnectionState::connected)
            return;
        if (state == ConnectionState::disconnected)
            endPendingDisconnect();
    }
    update(m_connectionState, state, &ConnectionViewModel::connectionStateChanged);
    if (event.issue)
        update(m_connectionIssue, event.issue, &ConnectionViewModel::connectionIssueChanged);
    if (state == ConnectionState::connected)
        QTimer::singleShot(m_timings.detailsAfterConnected, this, &ConnectionViewModel::refreshConnectionData);
    if (state == ConnectionState::disconnected)
        clearSession();
}

void ConnectionViewModel::apply(const AppEvents::vpnSession& event)
{
    update(m_session, event.session, &ConnectionViewModel::sessionChanged);
    if (m_session.isConnected())
        update(m_connectionData, withLiveFigures(m_connectionData, trafficFigures(m_session)),
            &ConnectionViewModel::connectionDataChanged);
}

void ConnectionViewModel::apply(const AppEvents::vpnTraffic& event)
{
    appendTrafficSample(event.totalUpload, event.totalDownload, event.timestampMs);
}

void ConnectionViewModel::appendTrafficSample(qint64 upload, qint64 download, qint64 timestampMs)
{
    // The first report after launch or re-adoption carries the session's whole total, not one second of it.
    const auto previous = m_lastTrafficTotals.value_or(std::pair { upload, download });
    m_lastTrafficTotals = std::pair { upload, download };
    const auto rate = [](qint64 difference) { return difference < 0 ? 0.0 : static_cast<double>(difference); };
    m_trafficSamples.append({ QUuid::createUuid(), timestampMs, rate(upload - previous.first),
        rate(download - previous.second), upload, download });
    if (m_trafficSamples.size() > trafficHistoryLimit)
        m_trafficSamples.remove(0, m_trafficSamples.size() - trafficHistoryLimit);
    emit trafficSamplesChanged();
}

void ConnectionViewModel::apply(const AppEvents::autoConnectWaiting& event)
{
    update(m_autoConnectWaiting, event.text, &ConnectionViewModel::autoConnectWaitingChanged);
}

} // namespace zarvo
