#pragma once

#include "ZarvoClient/Backend/Device/PowerSupply.h"
#include "ZarvoClient/Backend/Device/ProcFacts.h"
#include "ZarvoClient/Backend/Device/ScreenList.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace zarvo {

class LocationProvider;

// The machine as the organisation sees it: the device-details report and the application list, built afresh
// on every call from the kernel's files, the desktop and a few tools. Nothing leaves while statistics sharing
// is off. Blocking (tools with time limits): call off the GUI thread. The screens come from a list the GUI
// thread keeps, so a report never waits on that thread.
class DeviceStatistics final
{
public:
    struct Sources
    {
        // The connection runtime's tunnel address, when the tunnel is up.
        std::function<std::optional<QString>()> tunnelIPv4;
        // Where the last fix comes from; none reports no coordinates.
        LocationProvider* location = nullptr;
        QString powerSupplyFolder = QStringLiteral("/sys/class/power_supply");
        // Empty: the XDG data directories' applications folders.
        QStringList applicationFolders {};
    };

    explicit DeviceStatistics(Sources sources);

    // The 32 keys of the report, every value a string; empty while statistics sharing is off.
    QVariantMap payload() const;
    // One map per installed application ("app_name", "version", "publisher", "is_running", "ram_usage");
    // empty unless both statistics sharing and "stats.installedApps" are on.
    QVariantList applications() const;

    BatteryInfo batteryInfo() const;
    static CPUUsage cpuUsage();
    static MemoryInfo memoryInfo();

private:
    QStringList applicationFolders() const;
    QVariantList installedApps() const;
    QString primaryIPv4(const QVariantList& network) const;
    QString coordinatePair() const;

    Sources m_sources;
    std::unique_ptr<ScreenList, ScreenList::Deleter> m_screens = ScreenList::make();
};

} // namespace zarvo
