#include "ZarvoClient/Backend/Connection/NETunnelManager.h"
#include "ZarvoFoundation/InstalledInstance.h"

#include "ZarvoClient/Core/Log.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <thread>

namespace zarvo {

namespace {

bool isOurs(const TunnelServiceProtocol::SavedConfiguration& configuration)
{
    return configuration.providerBundleIdentifier == QLatin1String(NETunnelManager::providerBundleIdentifier);
}

} // namespace

QString NETunnelManager::TunnelError::description() const
{
    switch (code) {
    case Code::loadFailed:
        return reason;
    case Code::saveFailed:
        return QStringLiteral("Could not save the VPN configuration: ") + reason;
    case Code::startFailed:
        return QStringLiteral("Could not start the tunnel: ") + reason;
    }
    return reason;
}

NETunnelManager& NETunnelManager::shared()
{
    return InstalledInstance<NETunnelManager>::get();
}

NETunnelManager::NETunnelManager(TunnelProviderManager provider, QObject* parent)
    : QObject(parent)
    , m_provider(std::move(provider))
{
    TunnelServiceLink& link = m_provider.link();
    // All on the link's thread, as the service sent them.
    connect(&link, &TunnelServiceLink::statusPushed, this, &NETunnelManager::setStatus, Qt::DirectConnection);
    connect(&link, &TunnelServiceLink::trafficPushed, this, &NETunnelManager::trafficCounted, Qt::DirectConnection);
    connect(&link, &TunnelServiceLink::logLinePushed, this, &NETunnelManager::logLine, Qt::DirectConnection);
    connect(
        &link, &TunnelServiceLink::subscribed, this,
        [this](const QJsonObject& reply) {
            if (const auto status = statusFromNumber(reply.value(QStringLiteral("status")).toInt(-1)))
                setStatus(*status, reply.value(QStringLiteral("reason")).toString());
            if (const auto totals = TunnelServiceProtocol::trafficTotals(reply))
                emit trafficCounted(totals->first, totals->second);
        },
        Qt::DirectConnection);
    connect(
        &link, &TunnelServiceLink::serviceLost, this,
        [this](const TunnelServiceError& reason) {
            // The service's tunnels end with it (openvpn dies with its parent). Told first, so the session that
            // ended is still there to be told about.
            emit serviceLost(reason.description());
            setStatus(NEVPNStatus::disconnected);
        },
        Qt::DirectConnection);
}

void NETunnelManager::setStatus(NEVPNStatus status, const QString& reason)
{
    {
        std::lock_guard guard(m_lock);
        // A configuration of another provider has nothing to say here.
        if (m_manager && m_manager->saved && !isOurs(m_manager->configuration))
            return;
        if (m_manager)
            m_manager->status = status;
    }
    m_statusChanged.notify_all();
    emit statusChanged(status, reason);
}

NETunnelManager::~NETunnelManager() = default;

NEVPNStatus NETunnelManager::currentStatus() const
{
    std::lock_guard guard(m_lock);
    return m_manager ? m_manager->status : NEVPNStatus::invalid;
}

NEVPNStatus NETunnelManager::loadStatus()
{
    const auto loaded = m_provider.load();
    if (!loaded)
        return currentStatus();
    if (!loaded->configuration || !isOurs(*loaded->configuration)) {
        cache(std::nullopt);
        return NEVPNStatus::invalid;
    }
    cache(Manager { *loaded->configuration, true, loaded->status });
    return loaded->status;
}

void NETunnelManager::cache(std::optional<Manager> manager)
{
    std::lock_guard guard(m_lock);
    m_manager = std::move(manager);
}

std::expected<NETunnelManager::Manager, TunnelServiceError> NETunnelManager::loadManager()
{
    {
        std::lock_guard guard(m_lock);
        if (m_manager)
            return *m_manager;
    }
    const auto loaded = m_provider.load();
    if (!loaded)
        return std::unexpected(loaded.error());
    Manager manager;
    if (loaded->configuration && isOurs(*loaded->configuration))
        manager = Manager { *loaded->configuration, true, loaded->status };
    cache(manager);
    return manager;
}

std::expected<void, NETunnelManager::TunnelError> NETunnelManager::install(
    const TunnelConfiguration& configuration, const QString& serverAddress)
{
    if (auto manager = loadManager(); !manager)
        return std::unexpected(TunnelError { TunnelError::Code::loadFailed, manager.error().description() });
    // A new protocol every time, never the old one edited.
    const TunnelServiceProtocol::SavedConfiguration saved {
        QLatin1String(providerBundleIdentifier),
        serverAddress,
        configuration.providerConfiguration(),
        QLatin1String(localizedDescription),
        true,
        false,
    };
    const NEVPNStatus status = currentStatus();
    if (auto result = m_provider.save(saved); !result)
        return std::unexpected(TunnelError { TunnelError::Code::saveFailed, result.error().description() });
    // Saving leaves a stopped tunnel stopped; a first save makes the status "disconnected" (pushed).
    cache(Manager { saved, true, status == NEVPNStatus::invalid ? NEVPNStatus::disconnected : status });
    return {};
}

std::expected<void, NETunnelManager::TunnelError> NETunnelManager::stopStale()
{
    if (isStopped(currentStatus()))
        return {};
    (void)m_provider.stopTunnel();
    if (!waitUntilStopped(std::chrono::seconds(10)))
        return std::unexpected(TunnelError {
            TunnelError::Code::startFailed, QStringLiteral("the previous tunnel did not finish disconnecting") });
    holdNextStart();
    return {};
}

void NETunnelManager::holdNextStart()
{
    std::lock_guard guard(m_lock);
    m_nextStartAt = std::chrono::steady_clock::now() + m_settlePause;
}

void NETunnelManager::waitForNextStart()
{
    std::unique_lock guard(m_lock);
    const auto at = m_nextStartAt;
    guard.unlock();
    std::this_thread::sleep_until(at);
}

std::expected<void, NETunnelManager::TunnelError> NETunnelManager::start(
    const TunnelConfiguration& configuration, const TunnelCredentials& credentials, const QString& serverAddress)
{
    if (auto manager = loadManager(); !manager)
        return std::unexpected(TunnelError { TunnelError::Code::loadFailed, manager.error().description() });
    if (auto stale = stopStale(); !stale)
        return stale;
    if (auto installed = install(configuration, serverAddress); !installed)
        return installed;
    waitForNextStart();
    if (auto started = m_provider.startTunnel(credentials.startOptions()); !started)
        return std::unexpected(TunnelError { TunnelError::Code::startFailed, started.error().description() });
    return {};
}

bool NETunnelManager::waitUntilStopped(std::chrono::milliseconds timeout)
{
    std::unique_lock guard(m_lock);
    const auto stopped = [this] { return !m_manager || isStopped(m_manager->status); };
    if (m_statusChanged.wait_for(guard, timeout, stopped))
        return true;
    const NEVPNStatus status = m_manager ? m_manager->status : NEVPNStatus::invalid;
    guard.unlock();
    Log::error(QStringLiteral("NetworkExtension teardown timed out (statuses=%1)").arg(static_cast<int>(status)));
    return false;
}

bool NETunnelManager::stopAndWait(std::chrono::milliseconds timeout)
{
    const auto loaded = m_provider.load();
    if (!loaded) {
        Log::error(QStringLiteral("stop(): could not load VPN preferences"));
        return false;
    }
    if (!loaded->configuration || !isOurs(*loaded->configuration)) {
        Log::error(QStringLiteral("stop(): no manager matched %1 among %2")
                       .arg(QLatin1String(providerBundleIdentifier))
                       .arg(loaded->configuration ? 1 : 0));
        return true;
    }
    if (isStopped(loaded->status))
        return true;
    Log::client(QStringLiteral("stop(): stopping session, status=%1").arg(static_cast<int>(loaded->status)));
    // Cached before the stop, so the statuses it pushes land on it.
    cache(Manager { *loaded->configuration, true, loaded->status });
    (void)m_provider.stopTunnel();
    if (!waitUntilStopped(timeout))
        return false;
    holdNextStart();
    return true;
}

std::optional<QByteArray> NETunnelManager::providerMessage(const QByteArray& message)
{
    if (!loadManager())
        return std::nullopt;
    if (currentStatus() != NEVPNStatus::connected)
        return std::nullopt;
    const auto reply = m_provider.sendProviderMessage(message);
    if (!reply)
        return std::nullopt;
    return *reply;
}

std::optional<TunnelStatistics> NETunnelManager::statistics()
{
    const auto reply = providerMessage("statistics");
    return reply ? decodeStatistics(*reply) : std::nullopt;
}

std::optional<QString> NETunnelManager::interfaceName()
{
    const auto reply = providerMessage("interface");
    return reply ? decodeInterfaceName(*reply) : std::nullopt;
}

std::optional<QByteArray> NETunnelManager::tunnelLog()
{
    const auto log = m_provider.readLog();
    if (!log) {
        Log::error(
            QStringLiteral("Could not read the tunnel log from the tunnel service: ") + log.error().description());
        return std::nullopt;
    }
    return *log;
}

std::optional<TunnelServiceProtocol::OpenVPNOffer> NETunnelManager::openvpnOffer()
{
    const auto offer = m_provider.openvpnOffer();
    if (!offer) {
        Log::error(
            QStringLiteral("Could not ask the tunnel service what its OpenVPN offers: ") + offer.error().description());
        return std::nullopt;
    }
    return *offer;
}

std::optional<TunnelStatistics> NETunnelManager::decodeStatistics(const QByteArray& reply)
{
    if (reply.size() > TunnelStatistics::maxJsonBytes)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(reply);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // Every value must be a non-negative whole number, known key or not.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const double value = it.value().toDouble(-1);
        if (!it.value().isDouble() || value < 0 || std::floor(value) != value)
            return std::nullopt;
    }
    const auto counter = [&](const char* key) {
        const QJsonValue value = object.value(QLatin1String(key));
        const qint64 exact = value.toInteger(-1);
        return exact >= 0 ? static_cast<quint64>(exact) : static_cast<quint64>(value.toDouble(0));
    };
    TunnelStatistics statistics;
    statistics.bytesIn = counter("bytesIn");
    statistics.bytesOut = counter("bytesOut");
    statistics.packetsIn = counter("packetsIn");
    statistics.packetsOut = counter("packetsOut");
    return statistics;
}

std::optional<QString> NETunnelManager::decodeInterfaceName(const QByteArray& reply)
{
    if (reply.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(reply);
}

void NETunnelManager::uninstall()
{
    if (!loadManager())
        return;
    (void)m_provider.remove();
    cache(std::nullopt);
}

void NETunnelManager::primeStatusUpdates()
{
    const auto loaded = m_provider.load();
    if (!loaded)
        return;
    if (loaded->configuration && isOurs(*loaded->configuration))
        cache(Manager { *loaded->configuration, true, loaded->status });
    else
        cache(std::nullopt);
}

} // namespace zarvo
