#include "ZarvoClient/Backend/Wiring/AssistantFacts.h"

#include "ZarvoClient/Backend/Device/DeviceStatistics.h"
#include "ZarvoClient/Backend/Device/Permissions.h"
#include "ZarvoClient/Backend/Wiring/AccountGateways.h"
#include "ZarvoClient/Core/NotificationStore.h"
#include "ZarvoClient/Security/Protection/EndpointSecurity.h"
#include "ZarvoClient/Security/Protection/PCScan.h"
#include "ZarvoClient/Security/Protection/ScanSchedule.h"
#include "ZarvoClient/Security/Protection/SecurityAgent.h"
#include "ZarvoClient/Security/Protection/YaraEngine.h"

#include <future>
#include <memory>

namespace zarvo {

AssistantFacts::AssistantFacts(Services services)
    : m_services(std::move(services))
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
    // Shared with the audit, which may answer after the wait has given up.
    auto answer = std::make_shared<std::promise<QList<PermissionStatus>>>();
    std::future<QList<PermissionStatus>> rows = answer->get_future();
    m_services.permissions.audit([answer](QList<PermissionStatus> audited) { answer->set_value(std::move(audited)); });
    if (rows.wait_for(auditLimit) != std::future_status::ready)
        return {};
    return rows.get();
}

OssiaGateways AssistantFacts::gateways()
{
    const Gateways::Listing listing = AccountGateways::list();
    return { listing.names, listing.active };
}

VPNSession AssistantFacts::vpnSession()
{
    return m_services.session();
}

bool AssistantFacts::monitorRunning()
{
    return m_services.engine.monitorRunning();
}

QString AssistantFacts::capabilitySummary()
{
    return m_services.engine.capabilitySummary();
}

QList<SecurityFinding> AssistantFacts::history(int limit)
{
    return m_services.engine.history(0, limit, QString());
}

bool AssistantFacts::yaraLoaded()
{
    return YaraEngine::shared().isLoaded();
}

bool AssistantFacts::agentRunning()
{
    return m_services.agent.status().running;
}

OssiaScanStatus AssistantFacts::scanStatus()
{
    const ScanStatus status = m_services.scan.currentStatus();
    return { status.state, status.mode, status.filesScanned, status.filesTotal, status.findingsCount, status.startedAt,
        status.finishedAt, status.etaSeconds };
}

QList<OssiaScanRun> AssistantFacts::scanRuns(int limit, int findingsPerRun)
{
    QList<OssiaScanRun> runs;
    for (const ScanRun& run : m_services.scan.recentRuns(limit))
        runs.append({ run.id, run.mode, run.startedAt, run.finishedAt, run.filesScanned, run.findingsCount,
            m_services.scan.results(run.id, 0, findingsPerRun) });
    return runs;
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
