/*
 * Gathers facts about the machine and shapes them into the text values of the device report.
 * payload() first checks the sharing preference, then collects its facts, among them the ones
 * several keys need (user, network list, theme), and finally fills one map, turning lists and maps
 * into literal text through LiteralText. The helpers in the unnamed namespace read kernel files
 * and system calls and fall back to a default or an empty value, so a source that gives nothing
 * costs its own value and not the whole report. applications() builds the separate application
 * list behind its own pair of preferences.
 */
#include "ZarvoClient/Backend/Device/DeviceStatistics.h"

#include "ZarvoClient/Backend/Device/DesktopFacts.h"
#include "ZarvoClient/Backend/Device/InstalledApplications.h"
#include "ZarvoClient/Backend/Device/LiteralText.h"
#include "ZarvoClient/Backend/Device/LocationProvider.h"
#include "ZarvoClient/Backend/Device/NetworkFacts.h"
#include "ZarvoClient/Backend/Device/Volumes.h"
#include "ZarvoClient/Core/AppConstants.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoFoundation/ProcFiles.h"
#include "ZarvoFoundation/Shell.h"

#include <QDateTime>
#include <QSysInfo>
#include <QTimeZone>

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace zarvo {

namespace {

using namespace std::chrono_literals;

constexpr qint64 maxOsReleaseBytes = 64 * 1024;

// sysconf returns -1 when it cannot tell, so the floor of 1 keeps zero and negative counts away
// from the callers.
int logicalCores()
{
    return int(std::max<long>(sysconf(_SC_NPROCESSORS_ONLN), 1));
}

quint64 physicalMemory()
{
    // The kernel's own total comes first; the page arithmetic below is the fallback for an
    // unreadable meminfo.
    if (const auto totals = ProcFacts::memoryFromMeminfo(ProcFiles::read(ProcFiles::File::meminfo)))
        return totals->total;
    // Both factors are raised to at least 0 before the cast, because -1 from a failed sysconf
    // would turn into a huge unsigned number. With 4194304 pages of 4096 bytes the result is
    // 17179869184, which megabytes() prints as "16384 MB"; if either call fails the result is 0.
    return quint64(std::max<long>(sysconf(_SC_PHYS_PAGES), 0)) * quint64(std::max<long>(sysconf(_SC_PAGESIZE), 0));
}

QString userName()
{
    // The account database is asked for the real user id. The name is copied into a QString at
    // once, since the entry belongs to the C library.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

QString hostName()
{
    // Keeps the part before the first dot: "desk.lan" becomes "desk". A name that is empty, or
    // starts with a dot, leaves nothing and ends up as "localhost".
    const QString name = QSysInfo::machineHostName().trimmed().section(u'.', 0, 0);
    return name.isEmpty() ? QStringLiteral("localhost") : name;
}

QString machine()
{
    utsname names {};
    // Empty when uname fails, so the report then carries an empty "architecture".
    return uname(&names) == 0 ? QString::fromLatin1(names.machine) : QString();
}

QString osInfo()
{
    // The first of the two paths that yields a pretty name wins. An unreadable file counts as
    // empty bytes, so the loop moves on to the next one.
    for (const QString& path : { QStringLiteral("/etc/os-release"), QStringLiteral("/usr/lib/os-release") }) {
        const QString name
            = ProcFacts::prettyNameFromOsRelease(Files::readBytes(path, maxOsReleaseBytes).value_or(QByteArray()));
        if (!name.isEmpty())
            return name;
    }
    // Without a pretty name the kernel release stands in, and plain "Linux" if even uname fails;
    // the result is therefore not empty.
    utsname names {};
    return uname(&names) == 0 ? QStringLiteral("Linux ") + QString::fromLatin1(names.release) : QStringLiteral("Linux");
}

QString bootTime()
{
    const double seconds = Preferences::bootTimeFromProcStat(ProcFiles::read(ProcFiles::File::stat));
    // Zero or less means no usable boot time, and the report gets an empty string instead of a
    // moment at the epoch.
    if (seconds <= 0)
        return {};
    // The cast drops fractions of a second. The text is in UTC with a trailing Z: 86400 gives
    // "1970-01-02T00:00:00Z".
    return QDateTime::fromSecsSinceEpoch(qint64(seconds), Qt::UTC).toString(Qt::ISODate);
}

int physicalCores()
{
    const int cores = ProcFacts::physicalCoresFromCpuinfo(ProcFiles::read(ProcFiles::File::cpuinfo));
    // When cpuinfo yields no core count, the logical count is reported instead of 0.
    return cores > 0 ? cores : logicalCores();
}

QString megabytes(quint64 bytes)
{
    // Shifting by 20 divides by 1048576 and rounds down: 1572864 bytes, one and a half mebibytes,
    // print as "1 MB".
    return QString::number(bytes >> 20) + QStringLiteral(" MB");
}

// The keys "address" and "name" are read back by primaryIPv4(), so renaming one here changes both
// the "network" text and the chosen address.
QVariantList networkList()
{
    QVariantList list;
    for (const InterfaceAddress& entry : NetworkFacts::ipv4Addresses())
        list.append(
            QVariantMap { { QStringLiteral("address"), entry.address }, { QStringLiteral("name"), entry.name } });
    return list;
}

// Both members are filled in the same loop, so each path in the list has an entry in the map.
struct VolumeFacts
{
    QVariantList paths;
    QVariantMap types;
};

VolumeFacts volumes()
{
    const QList<MountEntry> mounts = Volumes::parseMounts(ProcFiles::read(ProcFiles::File::mounts));
    VolumeFacts facts;
    for (const QString& path : Volumes::volumePaths(mounts)) {
        facts.paths.append(path);
        // The last mount on a path is the one in effect.
        QString source;
        for (const MountEntry& mount : mounts) {
            if (mount.mountPoint == path)
                source = mount.source;
        }
        // Removability is judged by the mount's source, not by its path. For a path mounted twice,
        // the earlier source has been overwritten by the time this runs.
        facts.types.insert(path, Volumes::isRemovable(source) ? QStringLiteral("removable") : QStringLiteral("fixed"));
    }
    return facts;
}

} // namespace

// The location provider in the sources is a plain pointer that this object does not own; it must
// outlive every call to payload().
DeviceStatistics::DeviceStatistics(Sources sources)
    : m_sources(std::move(sources))
{
}

BatteryInfo DeviceStatistics::batteryInfo() const
{
    return PowerSupply::read(m_sources.powerSupplyFolder);
}

CPUUsage DeviceStatistics::cpuUsage()
{
    const QString output = Shell::run(QStringLiteral("/bin/ps"), { "-A", "-o", "%cpu" }, 8s).value_or(QString());
    // A failed or timed-out ps arrives here as empty output. The detail field stays empty.
    return { ProcFacts::cpuUsageFromPs(output, logicalCores()), {} };
}

MemoryInfo DeviceStatistics::memoryInfo()
{
    const auto totals = ProcFacts::memoryFromMeminfo(ProcFiles::read(ProcFiles::File::meminfo));
    // Without meminfo the used amount is reported as 0 and the whole physical memory as available.
    if (!totals)
        return { 0, physicalMemory() };
    // The values are unsigned, so the comparison prevents a wrap to an enormous number should
    // available exceed total. A total of 16 and 10 available give 6 used.
    return { totals->total > totals->available ? totals->total - totals->available : 0, totals->available };
}

QVariantMap DeviceStatistics::payload() const
{
    // This check stands before the first read, so with sharing off no fact is gathered at all.
    if (!Preferences::shareDeviceStatistics())
        return {};
    const BatteryInfo battery = batteryInfo();
    const QString user = userName();
    const CPUUsage cpu = cpuUsage();
    const MemoryInfo memory = memoryInfo();
    const QVariantList network = networkList();
    const Volumes::Capacity root = Volumes::capacity(QStringLiteral("/"));
    const VolumeFacts drives = volumes();
    // Kept in a variable because the wallpaper depends on it: the "dark" answer that is reported
    // also selects the picture.
    const QString theme = DesktopFacts::theme();
    const QByteArray cpuinfo = ProcFiles::read(ProcFiles::File::cpuinfo);
    const QString defaultInterface = NetworkFacts::defaultRouteInterface(ProcFiles::read(ProcFiles::File::routes));

    QVariantMap report;
    report.insert(QStringLiteral("battery_percentage"), QString::number(battery.percentage));
    report.insert(QStringLiteral("battery_plugged_in"), LiteralText::stringified(battery.pluggedIn));
    report.insert(QStringLiteral("battery_time_left"), battery.timeLeft);
    report.insert(QStringLiteral("user"), user);
    report.insert(QStringLiteral("current_timezone"), QString::fromUtf8(QTimeZone::systemTimeZoneId()));
    report.insert(QStringLiteral("cpu_cores"), QString::number(physicalCores()));
    report.insert(QStringLiteral("current_windows_user_logged_in"), user);
    report.insert(QStringLiteral("current_users_logged_in"), user);
    report.insert(QStringLiteral("current_cpu_usage"), LiteralText::shortestDouble(cpu.total));
    report.insert(QStringLiteral("current_cpu_detailed_usage"), cpu.detail);
    report.insert(QStringLiteral("used_memory"), megabytes(memory.used));
    report.insert(QStringLiteral("available_memory"), megabytes(memory.available));
    report.insert(QStringLiteral("network"), LiteralText::stringified(network));
    report.insert(QStringLiteral("disk_info"),
        LiteralText::stringified(
            QVariantMap { { QStringLiteral("total"), root.total }, { QStringLiteral("free"), root.free } }));
    report.insert(QStringLiteral("drives"), LiteralText::stringified(drives.paths));
    report.insert(QStringLiteral("drive_types"), LiteralText::stringified(drives.types));
    // The screens come from the kept list, not from DesktopFacts::screens(), which gives nothing
    // off the GUI thread. In the text a float such as the scale appears quoted ('1.5'), while int
    // sizes appear bare.
    report.insert(QStringLiteral("monitors"), LiteralText::stringified(m_screens->current()));
    report.insert(QStringLiteral("get_all_gpus"), LiteralText::stringified(DesktopFacts::gpus()));
    report.insert(QStringLiteral("mac_address"), NetworkFacts::primaryMACAddress(defaultInterface));
    report.insert(QStringLiteral("system_boot_time"), bootTime());
    report.insert(QStringLiteral("theme"), theme);
    report.insert(QStringLiteral("wallpaper"), DesktopFacts::wallpaperPath(theme == QLatin1String("dark")));
    report.insert(QStringLiteral("os_info"), osInfo());
    report.insert(QStringLiteral("architecture"), machine());
    report.insert(QStringLiteral("cpu_frequency"), ProcFacts::modelNameFromCpuinfo(cpuinfo));
    report.insert(QStringLiteral("logical_cores"), QString::number(logicalCores()));
    report.insert(QStringLiteral("total_memory"), megabytes(physicalMemory()));
    report.insert(QStringLiteral("hostname"), hostName());
    report.insert(QStringLiteral("ip_address"), primaryIPv4(network));
    report.insert(QStringLiteral("zarvo_client_version"), AppConstants::appVersion());
    // A switched-off location and a missing fix look the same in the report: a pair of empty
    // strings.
    report.insert(QStringLiteral("get_gps_coordinates"),
        Preferences::value(QStringLiteral("stats.location")).toBool() ? coordinatePair() : QStringLiteral("('', '')"));
    // With the switch off the value is an empty string, which differs from "[]", the text of a
    // scan that found nothing.
    report.insert(QStringLiteral("get_installed_apps"),
        Preferences::value(QStringLiteral("stats.installedApps")).toBool() ? LiteralText::stringified(installedApps())
                                                                           : QString());
    return report;
}

QString DeviceStatistics::primaryIPv4(const QVariantList& network) const
{
    // The tunnel's address takes precedence. An unset function, no value and an empty string all
    // fall through to the interfaces.
    if (m_sources.tunnelIPv4) {
        if (const auto tunnel = m_sources.tunnelIPv4(); tunnel && !tunnel->isEmpty())
            return *tunnel;
    }
    // The first entry not named "lo" decides, so the order of the network list matters; with
    // loopback alone the result is empty.
    for (const QVariant& entry : network) {
        const QVariantMap map = entry.toMap();
        if (map.value(QStringLiteral("name")).toString() != QLatin1String("lo"))
            return map.value(QStringLiteral("address")).toString();
    }
    return {};
}

QString DeviceStatistics::coordinatePair() const
{
    if (!m_sources.location)
        return QStringLiteral("('', '')");
    // This does not wait for a fix. With none cached the provider may queue a restart, so a later
    // report can have coordinates.
    const LocationProvider::Coordinates fix = m_sources.location->coordinates();
    if (fix.latitude.isEmpty() || fix.longitude.isEmpty())
        return QStringLiteral("('', '')");
    // Latitude 12.5 and longitude 100 give ('12.5', '100.0'): a pair of quoted strings, not of
    // numbers.
    return u'(' + LiteralText::quoted(fix.latitude) + QStringLiteral(", ") + LiteralText::quoted(fix.longitude) + u')';
}

QStringList DeviceStatistics::applicationFolders() const
{
    // An empty list in the sources selects the XDG folders; a non-empty one replaces them
    // entirely.
    return m_sources.applicationFolders.isEmpty() ? InstalledApplications::applicationFolders()
                                                  : m_sources.applicationFolders;
}

QVariantList DeviceStatistics::installedApps() const
{
    QVariantList list;
    for (const InstalledApplication& application : InstalledApplications::scan(applicationFolders()))
        list.append(QVariantMap { { QStringLiteral("name"), application.name },
            { QStringLiteral("version"), application.version },
            { QStringLiteral("publisher"), application.publisher } });
    return list;
}

QVariantList DeviceStatistics::applications() const
{
    if (!Preferences::shareDeviceStatistics() || !Preferences::value(QStringLiteral("stats.installedApps")).toBool())
        return {};
    // Taken once before the loop, so all entries are compared with the same snapshot of processes.
    const QSet<QString> running = InstalledApplications::runningPrograms();
    QVariantList list;
    for (const InstalledApplication& application : InstalledApplications::scan(applicationFolders())) {
        // Running is decided by program file name alone, so two entries that start the same
        // program get the same answer. It is sent as the text "True" or "False", and the RAM field
        // stays empty.
        list.append(QVariantMap { { QStringLiteral("app_name"), application.name },
            { QStringLiteral("version"), application.version }, { QStringLiteral("publisher"), application.publisher },
            { QStringLiteral("is_running"), LiteralText::stringified(running.contains(application.program)) },
            { QStringLiteral("ram_usage"), QString() } });
    }
    return list;
}

} // namespace zarvo
