#pragma once

#include "ZarvoClient/Backend/Management/ChannelNeighbours.h"

namespace zarvo {

class EndpointSecurity;
class TunnelControl;
class VPNRuntime;

// The management channel's neighbours as they exist today. The tunnel is stopped through the connection runtime,
// gateways are the profile store's sections and figures come from the protection engine.

// Asks the tunnel service whether a tunnel runs and stops a running one through the runtime, so the
// runtime's watchers end and "disconnected" is posted; with none running there is nothing to wait for.
class RuntimeTunnelTeardown final : public TunnelTeardown
{
public:
    RuntimeTunnelTeardown(TunnelControl& tunnel, VPNRuntime& runtime);
    bool tunnelRunning() override;
    bool stopAndWait() override;

private:
    TunnelControl& m_tunnel;
    VPNRuntime& m_runtime;
};

class ProfileGatewaySections final : public ProfileGateways
{
public:
    std::optional<QString> ensureActive(const QString& profilePath) override;
    QStringList sectionNames(const QString& profilePath) override;
};

// The engine's monitor state and stored figures, reported through the threat tally.
class EngineProtectionReports final : public ProtectionReports
{
public:
    explicit EngineProtectionReports(EndpointSecurity& engine);
    bool monitorRunning() override;
    std::optional<ProtectionStats> storedStatistics() override;
    OrderedJson statisticsReport(const ProtectionStats& stats) override;

private:
    EndpointSecurity& m_engine;
};

} // namespace zarvo
