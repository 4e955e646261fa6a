#include "ZarvoClient/Backend/ManagementNeighbours.h"

#include "ZarvoClient/Backend/Connection/Gateways.h"
#include "ZarvoClient/Backend/Connection/TunnelControl.h"
#include "ZarvoClient/Backend/Connection/VPNRuntime.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Security/Protection/EndpointSecurity.h"

namespace zarvo {

RuntimeTunnelTeardown::RuntimeTunnelTeardown(TunnelControl& tunnel, VPNRuntime& runtime)
    : m_tunnel(tunnel)
    , m_runtime(runtime)
{
}

bool RuntimeTunnelTeardown::tunnelRunning()
{
    return !isStopped(m_tunnel.status());
}

bool RuntimeTunnelTeardown::stopAndWait()
{
    return !tunnelRunning() || m_runtime.completeDisconnect(m_runtime.prepareDisconnect(), true);
}

std::optional<QString> ProfileGatewaySections::ensureActive(const QString& profilePath)
{
    return Gateways::ensureActive(profilePath);
}

QStringList ProfileGatewaySections::sectionNames(const QString& profilePath)
{
    return Gateways::read(profilePath).names;
}

EngineProtectionReports::EngineProtectionReports(EndpointSecurity& engine)
    : m_engine(engine)
{
}

bool EngineProtectionReports::monitorRunning()
{
    return m_engine.monitorRunning();
}

std::optional<ProtectionStats> EngineProtectionReports::storedStatistics()
{
    const std::optional<DetectionStats> stored = m_engine.stats();
    if (!stored)
        return std::nullopt;
    return ProtectionStats { stored->total, stored->since, stored->categories };
}

OrderedJson EngineProtectionReports::statisticsReport(const ProtectionStats& stats)
{
    return OrderedJson::object({ { QStringLiteral("type"), "stats_report" }, { QStringLiteral("platform"), "macos" },
        { QStringLiteral("ok"), true }, { QStringLiteral("total"), stats.total },
        { QStringLiteral("since"), stats.since }, { QStringLiteral("categories"), OrderedJson::array() } });
}

void NoEndpointAgent::applyEnrollment(const QString&, const QString&)
{
    Log::client(QStringLiteral("The server sent endpoint agent keys, but no endpoint agent is available"));
}

void NoAssistant::applyPolicy(const QJsonObject&, const QString&, const QString&) { }

void NoAssistant::handleToolCall(const QJsonObject&, Reply) { }

} // namespace zarvo
