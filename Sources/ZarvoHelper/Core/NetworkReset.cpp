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

void run(const HelperSettings& settings, OpenVPNSupervisor& supervisor)
{
    QStringList devices = supervisor.stop();
    TunnelNetwork::revertDNS(settings, devices);
    for (const ProductOpenVPN& process : productOpenVPNProcesses(settings)) {
        for (const QString& device : process.devices) {
            if (!devices.contains(device))
                devices.append(device);
        }
        ProcessTable::signalIfSame(process.pid, process.startTime, SIGTERM);
    }
    TunnelNetwork::revertDNS(settings, devices);
    TunnelNetwork::dropStaleRoutes(settings, devices);
}

} // namespace zarvo::NetworkReset
