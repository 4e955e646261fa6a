#include "ZarvoClient/Backend/Wiring/ManagementNeighbours.h"

#include "ZarvoClient/Backend/Connection/Gateways.h"
#include "ZarvoClient/Backend/Connection/TunnelControl.h"
#include "ZarvoClient/Backend/Connection/VPNRuntime.h"
#include "ZarvoClient/Security/Protection/EndpointSecurity.h"
#include "ZarvoClient/Security/Protection/ThreatTally.h"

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
    return ThreatTally::report(DetectionStats { stats.total, stats.since, stats.categories });
}

} // namespace zarvo
