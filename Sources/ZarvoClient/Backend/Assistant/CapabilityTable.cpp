#include "ZarvoClient/Backend/Assistant/CapabilityTable.h"

#include "ZarvoClient/Backend/Assistant/MachineFacts.h"
#include "ZarvoClient/Backend/Assistant/OssiaFacts.h"
#include "ZarvoClient/Backend/Management/HostName.h"
#include "ZarvoClient/Core/AppConstants.h"
#include "ZarvoClient/Core/VPNSession.h"
#include "ZarvoClient/Core/VPNStatusStore.h"
#include "ZarvoFoundation/Clock.h"

#include <QJsonArray>

#include <cmath>

namespace zarvo {

namespace {

constexpr double gibibyte = 1073741824.0;
constexpr quint64 mebibyte = 1048576;
constexpr int gatewayLimit = 25;
constexpr int findingsPerRun = 10;

QJsonValue integer(qint64 value)
{
    return QJsonValue(value);
}

QString permissionState(PermissionStatus::State state)
{
    switch (state) {
    case PermissionStatus::State::granted:
        return QStringLiteral("granted");
    case PermissionStatus::State::denied:
        return QStringLiteral("denied");
    case PermissionStatus::State::notDetermined:
        return QStringLiteral("not asked yet");
    case PermissionStatus::State::manualOnly:
        return QStringLiteral("must be granted by hand in Settings");
    case PermissionStatus::State::notRequired:
        return QStringLiteral("not needed on this computer");
    }
    return {};
}

QJsonObject findingObject(const SecurityFinding& finding)
{
    return { { QStringLiteral("engine"), finding.engine }, { QStringLiteral("rule"), finding.rule },
        { QStringLiteral("severity"), finding.severity }, { QStringLiteral("file_name"), finding.fileName },
        { QStringLiteral("when"), finding.ts }, { QStringLiteral("state"), finding.action } };
}

QJsonArray findingList(const QList<SecurityFinding>& findings)
{
    QJsonArray list;
    for (const SecurityFinding& finding : findings)
        list.append(findingObject(finding));
    return list;
}

QJsonObject basicInfo()
{
    return { { QStringLiteral("hostname"), HostName::posix() },
        { QStringLiteral("os"), MachineFacts::operatingSystem() }, { QStringLiteral("model"), MachineFacts::model() },
        { QStringLiteral("architecture"), MachineFacts::architecture() },
        { QStringLiteral("uptime_seconds"), integer(MachineFacts::uptimeSeconds()) },
        { QStringLiteral("physical_memory_gb"), double(MachineFacts::physicalMemoryBytes()) / gibibyte },
        { QStringLiteral("cpu_cores"), MachineFacts::logicalCores() } };
}

QJsonObject cpuMemory(OssiaFacts& facts)
{
    const CPUUsage cpu = facts.cpuUsage();
    const MemoryInfo memory = facts.memoryInfo();
    return { { QStringLiteral("cpu_usage_percent"), cpu.total }, { QStringLiteral("cpu_per_core"), cpu.detail },
        { QStringLiteral("logical_cores"), MachineFacts::logicalCores() },
        { QStringLiteral("memory_used_mb"), integer(qint64(memory.used / mebibyte)) },
        { QStringLiteral("memory_available_mb"), integer(qint64(memory.available / mebibyte)) },
        { QStringLiteral("memory_total_mb"), integer(qint64(MachineFacts::physicalMemoryBytes() / mebibyte)) } };
}

QJsonObject battery(OssiaFacts& facts)
{
    const BatteryInfo info = facts.batteryInfo();
    return { { QStringLiteral("percentage"), info.percentage }, { QStringLiteral("plugged_in"), info.pluggedIn },
        { QStringLiteral("time_left"), info.timeLeft } };
}

QJsonObject permissions(OssiaFacts& facts)
{
    QJsonArray rows;
    for (const PermissionStatus& row : facts.permissions()) {
        rows.append(
            QJsonObject { { QStringLiteral("name"), row.name }, { QStringLiteral("state"), permissionState(row.state) },
                { QStringLiteral("consequence_if_missing"), row.consequence } });
    }
    return { { QStringLiteral("permissions"), rows } };
}

QJsonObject pendingUpdates()
{
    const MachineFacts::PendingUpdates pending = MachineFacts::pendingUpdates();
    return { { QStringLiteral("checked"), pending.checked },
        { QStringLiteral("updates"), QJsonArray::fromStringList(pending.updates) } };
}

QJsonObject networkStatus(OssiaFacts& facts)
{
    const std::optional<VPNStatusRecord> record = VPNStatusStore::shared().current();
    const VPNSession session = facts.vpnSession();
    return { { QStringLiteral("connection"), record ? record->connection : QStringLiteral("DISCONNECTED") },
        { QStringLiteral("issue"), record ? record->issueMessage.value_or(QString()) : QString() },
        { QStringLiteral("profile"), record ? record->user : QString() },
        { QStringLiteral("session_duration"), sessionTime(session.connectedSince, Clock::now()) },
        { QStringLiteral("interface"), session.interfaceName } };
}

QJsonObject gateways(OssiaFacts& facts)
{
    const OssiaGateways gateways = facts.gateways();
    return { { QStringLiteral("gateways"), QJsonArray::fromStringList(gateways.names.mid(0, gatewayLimit)) },
        { QStringLiteral("active"), gateways.active } };
}

QJsonObject protectionStatus(OssiaFacts& facts)
{
    QJsonObject status;
    status.insert(QStringLiteral("detection_running"), facts.monitorRunning());
    status.insert(QStringLiteral("blocking_active"), false);
    status.insert(QStringLiteral("scanning_available"), facts.yaraLoaded());
    status.insert(QStringLiteral("capability_note"), facts.capabilitySummary());
    status.insert(QStringLiteral("wazuh_installed"), MachineFacts::wazuhInstalled());
    status.insert(QStringLiteral("wazuh_running"), facts.agentRunning());
    status.insert(QStringLiteral("firewall_enabled"), MachineFacts::firewallActive());
    status.insert(QStringLiteral("filevault_enabled"), MachineFacts::rootEncrypted());
    status.insert(QStringLiteral("sip_enabled"), MachineFacts::secureBootEnabled());
    return status;
}

QJsonObject scanStatus(OssiaFacts& facts)
{
    const OssiaScanStatus status = facts.scanStatus();
    return { { QStringLiteral("state"), status.state }, { QStringLiteral("mode"), status.mode },
        { QStringLiteral("files_scanned"), integer(status.filesScanned) },
        { QStringLiteral("files_total"), integer(status.filesTotal) },
        { QStringLiteral("findings_count"), integer(status.findingsCount) },
        { QStringLiteral("started_at"), status.startedAt }, { QStringLiteral("finished_at"), status.finishedAt },
        { QStringLiteral("eta_seconds"), status.etaSeconds ? integer(*status.etaSeconds) : QJsonValue() } };
}

QJsonObject scanResults(OssiaFacts& facts, int limit)
{
    QJsonArray runs;
    for (const OssiaScanRun& run : facts.scanRuns(limit, findingsPerRun)) {
        runs.append(QJsonObject { { QStringLiteral("id"), run.id }, { QStringLiteral("mode"), run.mode },
            { QStringLiteral("started_at"), run.startedAt }, { QStringLiteral("finished_at"), run.finishedAt },
            { QStringLiteral("files_scanned"), integer(run.filesScanned) },
            { QStringLiteral("findings_count"), integer(run.findingsCount) },
            { QStringLiteral("findings"), findingList(run.findings.mid(0, findingsPerRun)) } });
    }
    return { { QStringLiteral("runs"), runs } };
}

QJsonObject scanSchedule(OssiaFacts& facts)
{
    const OssiaScanSchedule schedule = facts.scanSchedule().value_or(OssiaScanSchedule {});
    return { { QStringLiteral("enabled"), schedule.enabled },
        { QStringLiteral("interval_hours"), schedule.intervalHours }, { QStringLiteral("mode"), schedule.mode },
        { QStringLiteral("last_run_at"), schedule.lastRunAt } };
}

QJsonObject notifications(OssiaFacts& facts, int limit)
{
    QJsonArray list;
    for (const NotificationRecord& record : facts.notifications(limit)) {
        list.append(QJsonObject { { QStringLiteral("type"), severityWord(record.severity) },
            { QStringLiteral("message"), record.message }, { QStringLiteral("when"), record.date } });
    }
    return { { QStringLiteral("notifications"), list } };
}

} // namespace

int ossiaLimit(const QJsonObject& args, int fallback, int maximum)
{
    const QJsonValue value = args.value(QStringLiteral("limit"));
    if (!value.isDouble())
        return fallback;
    const double number = value.toDouble();
    if (number != std::trunc(number) || number < 0)
        return fallback;
    return number > maximum ? maximum : int(number);
}

QList<OssiaCapability> ossiaCapabilityTable(OssiaFacts& facts)
{
    OssiaFacts* f = &facts;
    const auto plain = [](QJsonObject (*read)()) { return [read](const QJsonObject&) { return read(); }; };
    const auto withFacts
        = [f](QJsonObject (*read)(OssiaFacts&)) { return [f, read](const QJsonObject&) { return read(*f); }; };
    const auto limited = [f](QJsonObject (*read)(OssiaFacts&, int), int fallback, int maximum) {
        return [f, read, fallback, maximum](
                   const QJsonObject& args) { return read(*f, ossiaLimit(args, fallback, maximum)); };
    };
    return {
        { QStringLiteral("machine.basic_info"), QStringLiteral("Model, OS version, uptime, hostname"),
            plain(&basicInfo) },
        { QStringLiteral("machine.cpu_memory"), QStringLiteral("Current CPU load and memory in use"),
            withFacts(&cpuMemory) },
        { QStringLiteral("machine.disk"), QStringLiteral("Free and total space on mounted volumes"),
            [](const QJsonObject&) {
                return QJsonObject { { QStringLiteral("volumes"), MachineFacts::volumes() } };
            } },
        { QStringLiteral("machine.battery"), QStringLiteral("Charge level and whether it is plugged in"),
            withFacts(&battery) },
        { QStringLiteral("machine.permissions"), QStringLiteral("Which permissions this app has been granted"),
            withFacts(&permissions) },
        { QStringLiteral("machine.pending_updates"), QStringLiteral("Available software updates for this computer"),
            plain(&pendingUpdates) },
        { QStringLiteral("network.status"), QStringLiteral("Whether the tunnel is up, and its facts"),
            withFacts(&networkStatus) },
        { QStringLiteral("network.gateways"), QStringLiteral("Gateways this account may connect through"),
            withFacts(&gateways) },
        { QStringLiteral("protection.status"), QStringLiteral("What protection is actually running"),
            withFacts(&protectionStatus) },
        { QStringLiteral("protection.history"), QStringLiteral("Recent security findings, newest first"),
            limited(
                [](OssiaFacts& facts, int limit) {
                    return QJsonObject { { QStringLiteral("findings"), findingList(facts.history(limit)) } };
                },
                10, 25) },
        { QStringLiteral("scan.status"), QStringLiteral("Whether a scan is running, and how far along"),
            withFacts(&scanStatus) },
        { QStringLiteral("scan.results"), QStringLiteral("Past scan runs and what they found"),
            limited(&scanResults, 5, 10) },
        { QStringLiteral("scan.schedule_read"), QStringLiteral("Whether scheduled scanning is on, and how often"),
            withFacts(&scanSchedule) },
        { QStringLiteral("notifications.list"), QStringLiteral("Recent client notifications"),
            limited(&notifications, 10, 25) },
        { QStringLiteral("app.version"), QStringLiteral("Which Zarvo Client build this computer is running"),
            [](const QJsonObject&) {
                return QJsonObject { { QStringLiteral("version"), AppConstants::appVersion() },
                    { QStringLiteral("platform"), QStringLiteral("macos") } };
            } },
    };
}

} // namespace zarvo
