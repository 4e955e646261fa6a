#include "ZarvoClient/Backend/ManagementNeighbours.h"

#include "ZarvoClient/Backend/Connection/Gateways.h"
#include "ZarvoClient/Backend/Connection/NETunnelManager.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Security/Protection/EndpointSecurity.h"

namespace zarvo {

namespace {

constexpr auto tunnelStopLimit = std::chrono::seconds(10);

} // namespace

TunnelManagerTeardown::TunnelManagerTeardown(NETunnelManager& manager)
    : m_manager(manager)
{
}

bool TunnelManagerTeardown::tunnelRunning()
{
    return !isStopped(m_manager.currentStatus());
}

bool TunnelManagerTeardown::stopAndWait()
{
    return !tunnelRunning() || m_manager.stopAndWait(tunnelStopLimit);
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
