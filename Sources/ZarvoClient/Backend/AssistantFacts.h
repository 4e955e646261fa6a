#pragma once

#include "ZarvoClient/Backend/Assistant/OssiaFacts.h"

namespace zarvo {

class EndpointSecurity;
class SecurityAgent;

// The assistant's facts from the services that exist today. The permission audit and the file scans are not
// part of the back end yet: until they are, their capabilities report empty lists and an idle scan.
class AssistantFacts final : public OssiaFacts
{
public:
    AssistantFacts(EndpointSecurity& engine, SecurityAgent& agent);

    CPUUsage cpuUsage() override;
    MemoryInfo memoryInfo() override;
    BatteryInfo batteryInfo() override;
    QList<PermissionStatus> permissions() override;
    OssiaGateways gateways() override;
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
    EndpointSecurity& m_engine;
    SecurityAgent& m_agent;
};

} // namespace zarvo
