#include "ZarvoClient/Backend/AssistantFacts.h"

#include "ZarvoClient/Backend/AccountGateways.h"
#include "ZarvoClient/Backend/Device/DeviceStatistics.h"
#include "ZarvoClient/Core/NotificationStore.h"
#include "ZarvoClient/Security/Protection/EndpointSecurity.h"
#include "ZarvoClient/Security/Protection/ScanSchedule.h"
#include "ZarvoClient/Security/Protection/SecurityAgent.h"
#include "ZarvoClient/Security/Protection/YaraEngine.h"

namespace zarvo {

AssistantFacts::AssistantFacts(EndpointSecurity& engine, SecurityAgent& agent)
    : m_engine(engine)
    , m_agent(agent)
{
}

CPUUsage AssistantFacts::cpuUsage()
{
    return DeviceStatistics::cpuUsage();
}

MemoryInfo AssistantFacts::memoryInfo()
{
    return DeviceStatistics::memoryInfo();
}

BatteryInfo AssistantFacts::batteryInfo()
{
    return PowerSupply::read();
}

QList<PermissionStatus> AssistantFacts::permissions()
{
    return {};
}

OssiaGateways AssistantFacts::gateways()
{
    const Gateways::Listing listing = AccountGateways::list();
    return { listing.names, listing.active };
}

bool AssistantFacts::monitorRunning()
{
    return m_engine.monitorRunning();
}

QString AssistantFacts::capabilitySummary()
{
    return m_engine.capabilitySummary();
}

QList<SecurityFinding> AssistantFacts::history(int limit)
{
    return m_engine.history(0, limit, QString());
}

bool AssistantFacts::yaraLoaded()
{
    return YaraEngine::shared().isLoaded();
}

bool AssistantFacts::agentRunning()
{
    return m_agent.status().running;
}

OssiaScanStatus AssistantFacts::scanStatus()
{
    return {};
}

QList<OssiaScanRun> AssistantFacts::scanRuns(int, int)
{
    return {};
}

std::optional<OssiaScanSchedule> AssistantFacts::scanSchedule()
{
    const ScanSchedule schedule = ScanSchedule::load();
    return OssiaScanSchedule { schedule.enabled, int(schedule.intervalHours), schedule.mode, schedule.lastRunAt };
}

QList<NotificationRecord> AssistantFacts::notifications(int limit)
{
    return NotificationStore::shared().all(limit, 0);
}

} // namespace zarvo
