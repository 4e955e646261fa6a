#pragma once

#include "ZarvoClient/Backend/Assistant/OssiaFacts.h"

#include <chrono>

namespace zarvo {

class EndpointSecurity;
class PCScan;
class Permissions;
class SecurityAgent;

// The assistant's facts from the services the client runs: the endpoint engine and agent, the permission
// audit, the file scans and the connection runtime's session.
class AssistantFacts final : public OssiaFacts
{
public:
    struct Services
    {
        EndpointSecurity& engine;
        SecurityAgent& agent;
        Permissions& permissions;
        PCScan& scan;
        VPNSessionReader session;
    };

    // How long the permission audit may take before the answer is an empty list.
    static constexpr std::chrono::seconds auditLimit { 20 };

    explicit AssistantFacts(Services services);

    CPUUsage cpuUsage() override;
    MemoryInfo memoryInfo() override;
    BatteryInfo batteryInfo() override;
    QList<PermissionStatus> permissions() override;
    OssiaGateways gateways() override;
    VPNSession vpnSession() override;
    bool monitorRunning() override;
    QString capabilitySummary() override;
    QList<SecurityFinding> history(int limit) override;
    bool yaraLoaded() override;
    bool agentRunning() override;
    OssiaScanStatus scanStatus() override;
    QList<OssiaScanRun> scanRuns(int limit, int findingsPerRun) override;
    std::optional<OssiaScanSchedule> scanSchedule() override;
    QList<NotificationRecord> notifications(int limit) override;

private:
    Services m_services;
};

} // namespace zarvo
