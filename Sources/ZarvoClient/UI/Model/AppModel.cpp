#include "ZarvoClient/UI/Model/AppModel.h"

#include "ZarvoClient/Core/NotificationStore.h"
#include "ZarvoClient/Core/VPNSession.h"

namespace zarvo {

AppModel::AppModel(AppServices& services, QObject* parent)
    : AppModel(services, Timings {}, parent)
{
}

AppModel::AppModel(AppServices& services, Timings timings, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_timings(timings)
    , m_transfer(services.transferServices(), this)
    , m_assistant(services.assistantServices(), this)
    , m_remoteDesktop(services.remoteDesktopServices(), this)
    , m_protection(services.protection())
{
    m_subscription = EventBus::shared().subscribe([this](const AppEvent& event) { handle(event); });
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
    QObject::connect(&m_towerTimer, &QTimer::timeout, this,
        [this] { update(m_towerConnected, m_services.isTowerConnected(), &AppModel::towerConnectedChanged); });
    m_sessionTimer.setInterval(m_timings.sessionPoll);
    QObject::connect(&m_sessionTimer, &QTimer::timeout, this, [this] {
        // One read in flight; an answer that comes back after polling stopped is dropped.
        if (m_connectionState != ConnectionState::connected || m_sessionPollInFlight)
            return;
        m_sessionPollInFlight = true;
        const auto token = m_sessionPolls.current();
        offMain(
            m_workQueue, [&services = m_services] { return services.sessionDuration(); },
            [this, token](const QString& duration) {
                m_sessionPollInFlight = false;
                if (m_sessionPolls.isCurrent(token) && m_connectionState == ConnectionState::connected)
                    update(m_sessionDuration, duration, &AppModel::sessionDurationChanged);
            });
    });
    m_towerWait.setInterval(m_timings.towerPoll);
    QObject::connect(&m_towerWait, &QTimer::timeout, this, [this] {
        if (--m_towerPollsLeft <= 0 || m_services.isTowerConnected())
            clearTowerWait();
    });
}

AppModel::~AppModel() = default;

void AppModel::setRoute(const AppRoute& value)
{
    const bool gateForced = value.kind == AppRoute::Kind::app && !m_activeAccount;
    update(m_route, gateForced ? AppRoute::accounts() : value, &AppModel::routeChanged);
}

void AppModel::setUnreadNotifications(qint64 value)
{
    update(m_unreadNotifications, value, &AppModel::unreadNotificationsChanged);
}

void AppModel::setLatestNotification(const std::optional<NotificationRecord>& value)
{
    update(m_latestNotification, value, &AppModel::latestNotificationChanged);
}

void AppModel::setMfaPromptProfile(const std::optional<ProfileRecord>& value)
{
    update(m_mfaPromptProfile, value, &AppModel::mfaPromptProfileChanged);
}

void AppModel::setTotpSetupImage(const QImage& value)
{
    update(m_totpSetupImage, value, &AppModel::totpSetupImageChanged);
}

// Start-up and routing.

void AppModel::runStartup()
{
    update(m_isStartingUp, true, &AppModel::isStartingUpChanged);
    update(m_startupError, std::optional<QString> {}, &AppModel::startupErrorChanged);
    // The back end announces refreshAppVariables before it waits for the network, so the boot screen
    // (or the pages) show meanwhile instead of the account gate.
    if (m_route.kind == AppRoute::Kind::accounts && !m_activeAccount)
        update(m_route, AppRoute::boot(), &AppModel::routeChanged);
    m_services.bootstrap([self = QPointer(this)] {
        runOnMainThread([self] {
            if (!self)
                return;
            self->loadStartupPayload();
            if (!self->m_activeAccount) {
                self->update(self->m_route, AppRoute::accounts(), &AppModel::routeChanged);
                self->update(self->m_isStartingUp, false, &AppModel::isStartingUpChanged);
                emit self->startupFinished();
                return;
            }
            self->reconcileFromCheckLogs();
            self->enterApp([self] {
                if (!self)
                    return;
                self->update(self->m_isStartingUp, false, &AppModel::isStartingUpChanged);
                emit self->startupFinished();
            });
        });
    });
}

void AppModel::loadStartupPayload()
{
    const StartupPayload payload = m_services.mainAppVariables();
    update(m_profiles, payload.profiles, &AppModel::profilesChanged);
    update(m_accounts, payload.accounts, &AppModel::accountsChanged);
    update(m_activeAccount, payload.activeAccount, &AppModel::activeAccountChanged);
    if (!m_activeAccount && m_route.kind == AppRoute::Kind::app)
        update(m_route, AppRoute::accounts(), &AppModel::routeChanged);
    update(m_selectedProfile, payload.selectedProfile, &AppModel::selectedProfileChanged);
    update(m_libOQSAvailable, payload.isLibOQSAvailable, &AppModel::libOQSAvailableChanged);
    update(m_libOQSDiagnostics, payload.libOQSDiagnostics, &AppModel::libOQSDiagnosticsChanged);
    const Gateways::Listing listing = m_services.gateways();
    update(m_gateways, listing.names, &AppModel::gatewaysChanged);
    update(m_activeGateway, listing.active, &AppModel::activeGatewayChanged);
    update(m_notifications, NotificationStore::shared().all(loadedNotifications, 0), &AppModel::notificationsChanged);
}

void AppModel::reconcileFromCheckLogs()
{
    const QList<VPNStatusRecord> records = m_services.checkLogs();
    const std::optional<VPNStatusRecord> last = records.isEmpty() ? std::nullopt : std::optional(records.first());
    const bool lastIsError = last && last->connection.toUpper().startsWith(QLatin1String("ERROR"));

    switch (m_services.tunnelStatus()) {
    case NEVPNStatus::connecting:
    case NEVPNStatus::reasserting:
        update(m_connectionState, ConnectionState::connecting, &AppModel::connectionStateChanged);
        update(m_connectionIssue, std::optional<QString> {}, &AppModel::connectionIssueChanged);
        return;
    case NEVPNStatus::connected:
        if (disconnectPending())
            return;
        update(m_connectionIssue, std::optional<QString> {}, &AppModel::connectionIssueChanged);
        if (m_connectionState != ConnectionState::connected) {
            update(m_connectionState, ConnectionState::connected, &AppModel::connectionStateChanged);
            VPNSessionStore::shared().update([](VPNSession& session) { session.setTunnelUp(true); });
            markTunnelAdopted();
            refreshConnectionData();
        }
        return;
    case NEVPNStatus::invalid:
    case NEVPNStatus::disconnected:
    case NEVPNStatus::disconnecting:
        break;
    }
    VPNSessionStore::shared().update([](VPNSession& session) { session.setTunnelUp(false); });
    update(m_connectionState, lastIsError ? ConnectionState::error : ConnectionState::disconnected,
        &AppModel::connectionStateChanged);
    update(m_connectionIssue, lastIsError ? last->issueMessage : std::nullopt, &AppModel::connectionIssueChanged);
}

void AppModel::enterApp(std::function<void()> done)
{
    if (!m_activeAccount) {
        if (done)
            done();
        return;
    }
    if (m_enterAppDone) {
        // A wait is already running: this entry ends with it.
        m_enterAppDone = [first = std::move(m_enterAppDone), done = std::move(done)] {
            first();
            if (done)
                done();
        };
        return;
    }
    m_enterAppDone = done ? std::move(done) : [] {};
    if (m_services.isTowerConnected()) {
        clearTowerWait();
        return;
    }
    update(m_isWaitingForTower, true, &AppModel::isWaitingForTowerChanged);
    m_towerPollsLeft = m_timings.towerPolls;
    m_towerWait.start();
}

void AppModel::clearTowerWait()
{
    m_towerWait.stop();
    update(m_isWaitingForTower, false, &AppModel::isWaitingForTowerChanged);
    update(m_towerConnected, m_services.isTowerConnected(), &AppModel::towerConnectedChanged);
    setRoute(AppRoute::app(AppPage::network));
    if (auto done = std::exchange(m_enterAppDone, {}))
        done();
}

void AppModel::startTowerWatch()
{
    update(m_towerConnected, m_services.isTowerConnected(), &AppModel::towerConnectedChanged);
    m_towerTimer.start();
}

void AppModel::stopTowerWatch()
{
    m_towerTimer.stop();
}

void AppModel::setConnectionPolling(bool active)
{
    m_sessionTimer.stop();
    m_sessionPolls.advance();
    if (active)
        m_sessionTimer.start();
}

void AppModel::refreshConnectionData()
{
    const auto token = m_detailsRefreshes.advance();
    offMain(
        m_workQueue, [&services = m_services] { return services.connectionData(); },
        [this, token](const ConnectionData& data) {
            if (!m_detailsRefreshes.isCurrent(token))
                return;
            update(m_connectionData, data, &AppModel::connectionDataChanged);
            const QString duration = valueOf(data, QStringLiteral("Session Duration"));
            update(m_sessionDuration, duration.isEmpty() ? QStringLiteral("00:00:00") : duration,
                &AppModel::sessionDurationChanged);
            emit connectionDataRefreshed();
        });
}

// Tunnel status.

void AppModel::primeTunnelStatus()
{
    // A tunnel left up by an earlier run shows as connected from the start.
    if (m_services.tunnelStatus() != NEVPNStatus::connected)
        return;
    update(m_connectionState, ConnectionState::connected, &AppModel::connectionStateChanged);
    VPNSessionStore::shared().update([](VPNSession& session) { session.setTunnelUp(true); });
    markTunnelAdopted();
}

void AppModel::markTunnelAdopted()
{
    m_lastTrafficTotals.reset();
}

void AppModel::applyTunnelStatus(NEVPNStatus status)
{
    switch (status) {
    case NEVPNStatus::invalid:
    case NEVPNStatus::disconnected:
        VPNSessionStore::shared().update([](VPNSession& session) { session.setTunnelUp(false); });
        m_services.stopTransferRelay();
        if (m_connectionState != ConnectionState::error)
            update(m_connectionState, ConnectionState::disconnected, &AppModel::connectionStateChanged);
        return;
    case NEVPNStatus::connecting:
    case NEVPNStatus::reasserting:
        if (!disconnectPending())
            update(m_connectionState, ConnectionState::connecting, &AppModel::connectionStateChanged);
        return;
    case NEVPNStatus::connected:
        if (disconnectPending())
            return;
        update(m_connectionState, ConnectionState::connected, &AppModel::connectionStateChanged);
        VPNSessionStore::shared().update([](VPNSession& session) { session.setTunnelUp(true); });
        m_services.startTransferRelay();
        return;
    case NEVPNStatus::disconnecting:
        return;
    }
}

} // namespace zarvo
