#include "ZarvoHelper/Core/NetworkReset.h"

#include "ZarvoFoundation/ProcessTable.h"
#include "ZarvoHelper/Core/OpenVPNSupervisor.h"
#include "ZarvoHelper/Core/TunnelNetwork.h"
#include "ZarvoRootService/PeerCredentials.h"

#include <QDir>

#include <csignal>

namespace zarvo::NetworkReset {

namespace {

bool liesIn(const QString& path, const QString& folder)
{
    return !folder.isEmpty() && !path.contains(QLatin1String(".."))
        && QDir::cleanPath(path).startsWith(QDir::cleanPath(folder) + QLatin1Char('/'));
}

} // namespace

bool hasProductConfig(const QStringList& commandLine, const HelperSettings& settings)
{
    for (qsizetype index = 1; index + 1 < commandLine.size(); ++index) {
        if (commandLine[index] != QLatin1String("--config"))
            continue;
        const QString config = commandLine[index + 1];
        if (liesIn(config, settings.stateFolder) || liesIn(config, settings.tunnelRuntimeFolder))
            return true;
    }
    return false;
}

QList<ProductOpenVPN> productOpenVPNProcesses(const HelperSettings& settings)
{
    QList<ProductOpenVPN> found;
    for (const ProcessTable::Entry& entry : ProcessTable::snapshot()) {
        const auto executable = executablePath(entry.pid);
        if (!executable || !settings.openvpnPrograms.contains(*executable))
            continue;
        if (!hasProductConfig(ProcessTable::commandLine(entry.pid).value_or(QStringList()), settings))
            continue;
        found.append({ entry.pid, entry.startTime, ProcessTable::tunDevices(entry.pid) });
    }
    return found;
}

std::expected<void, Refusal> run(
    const HelperSettings& settings, OpenVPNSupervisor& supervisor, std::optional<uid_t> onlyOwner)
{
    // The others are listed under the supervisor's lock and signalled through pidfds: one started after
    // the list was made is never touched, whoever started it.
    QList<ProductOpenVPN> others;
    const auto stopped = supervisor.stopIf([&](const OpenVPNSupervisor::Status& supervised) {
        for (const ProductOpenVPN& process : productOpenVPNProcesses(settings)) {
            if (!supervised.running || process.pid != supervised.pid)
                others.append(process);
        }
        return supervised.stoppableFor(onlyOwner) && (!onlyOwner || others.isEmpty());
    });
    if (!stopped)
        return std::unexpected(stopped.error());
    QStringList devices = *stopped;
    TunnelNetwork::revertDNS(settings, devices);
    for (const ProductOpenVPN& process : std::as_const(others)) {
        for (const QString& device : process.devices) {
            if (!devices.contains(device))
                devices.append(device);
        }
        ProcessTable::signalIfSame(process.pid, process.startTime, SIGTERM);
    }
    TunnelNetwork::revertDNS(settings, devices);
    TunnelNetwork::dropStaleRoutes(settings, devices);
    return {};
}

} // namespace zarvo::NetworkReset
