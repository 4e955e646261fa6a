// The report against independent readings of the same facts on this machine, and its parsers against
// small fixtures.
#include "ZarvoClient/Backend/Device/DeviceStatistics.h"
#include "ZarvoClient/Backend/Device/ScreenList.h"

#include "TestSupport.h"
#include "ZarvoClient/Backend/Device/DesktopFacts.h"
#include "ZarvoClient/Backend/Device/LiteralText.h"
#include "ZarvoClient/Backend/Device/NetworkFacts.h"
#include "ZarvoClient/Backend/Device/Volumes.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoFoundation/Files.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <future>
#include <gtest/gtest.h>

namespace zarvo::test {
namespace {

// The report made on a worker thread while this thread runs its loop (screens are read on it).
QVariantMap makePayload(const DeviceStatistics& statistics)
{
    // The launch policy matters: a deferred task would never report ready to the polling below.
    // The reference to statistics stays valid because get() finishes the task before this function
    // returns.
    auto report = std::async(std::launch::async, [&statistics] { return statistics.payload(); });
    // The zero wait only polls, so the loop keeps turning between checks. Running out of the 120
    // seconds records a failure but does not abandon the task; get() still blocks until it ends.
    EXPECT_TRUE(waitUntil([&] { return report.wait_for(0s) == std::future_status::ready; }, 120s));
    return report.get();
}

// The %cpu share as the report defines it, from one ps run.
double psShare(int processors)
{
    double sum = 0;
    const QStringList lines = toolOutput("/bin/ps", { "-A", "-o", "%cpu" }).split('\n');
    // The first line is the column header. Text that is not a number, such as a trailing empty
    // line, adds 0.
    for (const QString& line : lines.mid(1))
        sum += line.trimmed().toDouble();
    // The cap comes after the division: a sum of 830 on 4 processors is 207.5 and is returned as
    // 100.
    return std::min(sum / processors, 100.0);
}

// Size and available bytes of "/" by df.
std::pair<qint64, qint64> dfRoot()
{
    // The second line of output holds the figures, in the order device, size, used, available,
    // hence fields 1 and 3. A missing line or field reads as 0, because value() gives an empty
    // text instead of failing.
    const QStringList fields = toolOutput("/bin/df", { "-B1", "/" }).split('\n').value(1).simplified().split(' ');
    return { fields.value(1).toLongLong(), fields.value(3).toLongLong() };
}

// Gives the amount in KiB, as the kernel prints it, and 0 when the file or the key cannot be read.
qint64 meminfoKiB(const QString& key)
{
    const QString text = QString::fromUtf8(Files::readBytes("/proc/meminfo", 1 << 20).value_or(QByteArray()));
    // The multiline option lets ^ and $ match at each line, so the key must begin its line and the
    // unit must end it.
    const QRegularExpression pattern(
        QStringLiteral("^%1:\\s+(\\d+) kB$").arg(key), QRegularExpression::MultilineOption);
    return pattern.match(text).captured(1).toLongLong();
}

// Sharing is switched on before each test of this fixture, because the test that switches it off
// does not switch it back.
class DeviceStatisticsTest : public ::testing::Test
{
protected:
    void SetUp() override { Preferences::setShareDeviceStatistics(true); }
};

TEST_F(DeviceStatisticsTest, payload_carriesTheThirtyTwoKeysAsTexts)
{
    // Made without any sources, so each key has to be present even when nothing feeds the report
    // from outside.
    const QVariantMap report = makePayload(DeviceStatistics({}));

    const QStringList keys { "battery_percentage", "battery_plugged_in", "battery_time_left", "user",
        "current_timezone", "cpu_cores", "current_windows_user_logged_in", "current_users_logged_in",
        "current_cpu_usage", "current_cpu_detailed_usage", "used_memory", "available_memory", "network", "disk_info",
        "drives", "drive_types", "monitors", "get_all_gpus", "mac_address", "system_boot_time", "theme", "wallpaper",
        "os_info", "architecture", "cpu_frequency", "logical_cores", "total_memory", "hostname", "ip_address",
        "zarvo_client_version", "get_gps_coordinates", "get_installed_apps" };
    // Compared as sets: a missing or an additional key fails, while the order does not matter.
    EXPECT_EQ(QSet<QString>(report.keyBegin(), report.keyEnd()), QSet<QString>(keys.begin(), keys.end()));
    for (auto entry = report.cbegin(); entry != report.cend(); ++entry) {
        // Numbers and lists travel as text too, so a value left as an int or a list fails here.
        EXPECT_EQ(entry.value().typeId(), QMetaType::QString) << entry.key().toStdString();
    }
    EXPECT_EQ(report["current_cpu_detailed_usage"], "");
    EXPECT_EQ(report["get_gps_coordinates"], "('', '')"); // "stats.location" unset
    EXPECT_EQ(report["get_installed_apps"], ""); // "stats.installedApps" unset: not even []
    EXPECT_TRUE(report["theme"] == "dark" || report["theme"] == "light");
}

TEST_F(DeviceStatisticsTest, aReportAskedWhileTheGUIThreadWaitsOnIt_isMade_withTheScreens)
{
    const DeviceStatistics statistics({});
    // Read directly on this thread as the reference for the report's monitors.
    const QVariantList screens = DesktopFacts::screens();
    // Without a screen the comparison at the end could pass on two empty lists.
    ASSERT_FALSE(screens.isEmpty());
    // Both sides at once: the GUI thread blocks on the report without running its loop.
    auto report = std::async(std::launch::async, [&statistics] { return statistics.payload(); });
    // Blocks this thread without running its event loop. A report that now had to hand work to
    // this thread and wait for it would hang here, so the screens must already be at hand when
    // payload() runs.
    report.wait();
    EXPECT_EQ(report.get()["monitors"], LiteralText::stringified(screens));
}

TEST(ScreenListTest, madeOffTheGUIThread_isFilledThere_andReadAnywhere)
{
    // The worker thread has ended by the time get() returns, so the list cannot depend on that
    // thread to be filled.
    auto list = std::async(std::launch::async, [] { return ScreenList::make(); }).get();
    ASSERT_TRUE(list);
    // The list may still be empty at first; it fills once this thread runs its loop inside
    // waitUntil().
    EXPECT_TRUE(waitUntil([&] { return !list->current().isEmpty(); }));
    EXPECT_EQ(list->current(), DesktopFacts::screens());
    // Off the GUI thread the direct reading gives an empty list, which is why other threads go
    // through ScreenList.
    EXPECT_TRUE(std::async(std::launch::async, [] { return DesktopFacts::screens(); }).get().isEmpty())
        << "only the GUI thread reads the screens";
}

TEST_F(DeviceStatisticsTest, withStatisticsSharingOff_nothingIsReported)
{
    // Undoes what SetUp() set, and has to come before the report is made.
    Preferences::setShareDeviceStatistics(false);
    // The list of applications is explicitly allowed, so its being empty below can only follow
    // from the sharing switch.
    Preferences::setValue("stats.installedApps", true);
    const DeviceStatistics statistics({});

    EXPECT_TRUE(makePayload(statistics).isEmpty());
    EXPECT_TRUE(statistics.applications().isEmpty());
}

TEST_F(DeviceStatisticsTest, payload_agreesWithIndependentReadingsOfThisMachine)
{
    const QString online = toolOutput("/usr/bin/getconf", { "_NPROCESSORS_ONLN" });
    // Keeps the divisor at 1 or more should getconf give no number.
    const int processors = std::max(online.toInt(), 1);
    // Free disk space and available memory change all the time, so both are read before and after
    // the report, and its figures must fall near that span.
    const auto [dfTotal, dfFreeBefore] = dfRoot();
    const qint64 availableBefore = meminfoKiB("MemAvailable");

    const QVariantMap report = makePayload(DeviceStatistics({}));

    const qint64 dfFreeAfter = dfRoot().second;
    const qint64 availableAfter = meminfoKiB("MemAvailable");

    const double reported = report["current_cpu_usage"].toString().toDouble();
    EXPECT_TRUE(reported >= 0 && reported <= 100) << reported;
    // Processes come and go between the readings: allow two whole processors either way. A process started a
    // moment ago counts its whole short life in ps's share, so while the suite runs beside it one reading can
    // spike: the figure must agree with the readings around it in one of a few tries.
    const double slack = 2 * 100.0 / processors + 0.1;
    // The loop takes a fresh figure on each try instead of the one in the report, since only a
    // figure taken between two ps runs can be held against them.
    bool agreed = false;
    // Declared outside the loop so that the failure message can show the figure and limits of the
    // last try.
    double cpu = 0, lowest = 0, highest = 0;
    for (int attempt = 0; attempt < 5 && !agreed; ++attempt) {
        const double before = psShare(processors);
        cpu = DeviceStatistics::cpuUsage().total;
        const double after = psShare(processors);
        // With 8 processors the slack is 25.1, so readings of 10 and 14 accept anything from -15.1
        // to 39.1.
        lowest = std::min(before, after) - slack;
        highest = std::max(before, after) + slack;
        agreed = cpu >= lowest && cpu <= highest;
    }
    EXPECT_TRUE(agreed) << cpu << " outside " << lowest << " .. " << highest;
    EXPECT_EQ(report["logical_cores"], online);

    // Whole-number division drops the remainder: 16315508 kB is expected as "15933 MB".
    EXPECT_EQ(report["total_memory"], QString::number(meminfoKiB("MemTotal") / 1024) + " MB");
    // Takes the number in front of the unit.
    const qint64 availableMB = report["available_memory"].toString().section(' ', 0, 0).toLongLong();
    // Other programs allocate meanwhile: within 256 MB of the readings on either side.
    EXPECT_GE(availableMB, std::min(availableBefore, availableAfter) / 1024 - 256);
    EXPECT_LE(availableMB, std::max(availableBefore, availableAfter) / 1024 + 256);

    // The pattern also fixes the form: a Python dict with free before total, both plain whole
    // numbers. The first capture is therefore the free space and the second the size.
    const QRegularExpressionMatch disk
        = QRegularExpression("^\\{'free': (\\d+), 'total': (\\d+)\\}$").match(report["disk_info"].toString());
    ASSERT_TRUE(disk.hasMatch()) << report["disk_info"].toString().toStdString();
    // The size must match exactly, unlike the free space, because other programs do not change it.
    EXPECT_EQ(disk.captured(2).toLongLong(), dfTotal);
    // Builds share the disk: within 1 GiB of the readings on either side.
    EXPECT_GE(disk.captured(1).toLongLong(), std::min(dfFreeBefore, dfFreeAfter) - (qint64(1) << 30));
    EXPECT_LE(disk.captured(1).toLongLong(), std::max(dfFreeBefore, dfFreeAfter) + (qint64(1) << 30));

    // The btime line holds the boot moment in seconds since the epoch, which the report gives as
    // UTC text.
    const QByteArray procStat = Files::readBytes("/proc/stat", 4 << 20).value_or(QByteArray());
    const qint64 btime = QRegularExpression("^btime (\\d+)$", QRegularExpression::MultilineOption)
                             .match(QString::fromLatin1(procStat))
                             .captured(1)
                             .toLongLong();
    EXPECT_EQ(
        report["system_boot_time"], QDateTime::fromSecsSinceEpoch(btime, Qt::UTC).toString("yyyy-MM-ddTHH:mm:ssZ"));

    EXPECT_EQ(report["user"], toolOutput("/usr/bin/id", { "-un" }));
    // Holds when the user running the suite is the only one the report finds logged in.
    EXPECT_EQ(report["current_users_logged_in"], report["user"]);
    EXPECT_EQ(report["architecture"], toolOutput("/usr/bin/uname", { "-m" }));
    EXPECT_EQ(report["hostname"], toolOutput("/usr/bin/hostname", { "-s" }));
    // The shell reads the file and undoes the quoting itself, so the expected name does not pass
    // through the parser under test.
    EXPECT_EQ(report["os_info"], toolOutput("/bin/sh", { "-c", ". /etc/os-release && printf %s \"$PRETTY_NAME\"" }));
    const QString lscpuModel = QRegularExpression("^Model name:\\s*(.+)$", QRegularExpression::MultilineOption)
                                   .match(toolOutput("/usr/bin/lscpu", {}))
                                   .captured(1)
                                   .trimmed();
    // Despite its key, the value is the processor's model name. Runs of spaces are collapsed on
    // both sides, as the two sources may pad the name differently.
    EXPECT_EQ(report["cpu_frequency"].toString().simplified(), lscpuModel.simplified());
}

TEST_F(DeviceStatisticsTest, networkAndAddresses_agreeWithIp)
{
    // The JSON form of ip is the independent reading: one object per link, with its addresses
    // nested in addr_info.
    const QJsonArray links = QJsonDocument::fromJson(toolOutput("/usr/sbin/ip", { "-j", "addr" }).toUtf8()).array();
    QSet<QString> expected;
    QString firstNonLoopback;
    QHash<QString, QString> macOf;
    for (const QJsonValue& link : links) {
        const QString name = link["ifname"].toString();
        macOf.insert(name, link["address"].toString());
        for (const QJsonValue& address : link["addr_info"].toArray()) {
            // Only IPv4 counts, since the list compared below holds IPv4 addresses.
            if (address["family"] != "inet")
                continue;
            // Name and address are joined by a space, which an interface name cannot contain, so
            // section() can split them again further down.
            expected.insert(name + ' ' + address["local"].toString());
            // The first address outside loopback, in the order ip lists them, is what the report
            // should give as its own while the tunnel is down.
            if (firstNonLoopback.isEmpty() && name != "lo")
                firstNonLoopback = address["local"].toString();
        }
    }
    QSet<QString> listed;
    for (const InterfaceAddress& entry : NetworkFacts::ipv4Addresses())
        listed.insert(entry.name + ' ' + entry.address);
    EXPECT_EQ(listed, expected);
    // Makes sure ip was really read, since two empty sets would also be equal.
    EXPECT_TRUE(expected.contains("lo 127.0.0.1"));

    struct Case
    {
        const char* name;
        std::optional<QString> tunnel;
        QString ipAddress;
    };
    // No interface needs to hold the tunnel address: when the source supplies one, it takes the
    // place of the first address outside loopback.
    const Case cases[]
        = { { "tunnel down", std::nullopt, firstNonLoopback }, { "tunnel up", QString("10.17.0.5"), "10.17.0.5" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceStatistics::Sources sources;
        // The reference to c stays valid because the report is made within the same pass of the
        // loop.
        sources.tunnelIPv4 = [&c] { return c.tunnel; };
        const QVariantMap report = makePayload(DeviceStatistics(sources));
        EXPECT_EQ(report["ip_address"], c.ipAddress);
        for (const QString& entry : expected) {
            const QString literal
                = "{'address': '" + entry.section(' ', 1) + "', 'name': '" + entry.section(' ', 0, 0) + "'}";
            EXPECT_TRUE(report["network"].toString().contains(literal)) << literal.toStdString();
        }
        // A machine without a default route gives an empty array, which leaves defaultDevice empty
        // below.
        const QJsonArray route
            = QJsonDocument::fromJson(toolOutput("/usr/sbin/ip", { "-j", "route", "show", "default" }).toUtf8())
                  .array();
        const QString defaultDevice = route.isEmpty() ? QString() : route[0]["dev"].toString();
        // An exact match is asked for only when the default device has a hardware address of its
        // own. Otherwise, with no route or an all-zero address, the report may give nothing or the
        // address of any link.
        if (!defaultDevice.isEmpty() && macOf.value(defaultDevice) != "00:00:00:00:00:00"
            && !macOf.value(defaultDevice).isEmpty())
            EXPECT_EQ(report["mac_address"], macOf.value(defaultDevice));
        else
            EXPECT_TRUE(report["mac_address"].toString().isEmpty()
                || QSet<QString>(macOf.cbegin(), macOf.cend()).contains(report["mac_address"].toString()));
    }
}

TEST_F(DeviceStatisticsTest, drives_areMountedStorageWithAType)
{
    const QVariantMap report = makePayload(DeviceStatistics({}));
    // The mount points as findmnt sees them, against which each reported drive is checked.
    const QSet<QString> mounted = [] {
        const QStringList targets = toolOutput("/usr/bin/findmnt", { "-rn", "-o", "TARGET" }).split('\n');
        QSet<QString> set;
        for (const QString& target : targets) // findmnt escapes a space as \x20
            set.insert(QString(target).replace("\\x20", " "));
        return set;
    }();
    const QString drives = report["drives"].toString();
    ASSERT_TRUE(drives.startsWith('[') && drives.endsWith(']')) << drives.toStdString();
    // Takes a Python list apart: "['/', '/mnt/a']" loses its brackets, is split at the commas and
    // then loses the quotes, leaving / and /mnt/a. For "[]" no part remains and the loop below
    // does not run.
    const QStringList paths = drives.mid(1, drives.size() - 2)
                                  .split(", ", Qt::SkipEmptyParts)
                                  .replaceInStrings(QRegularExpression("^'|'$"), "");
    for (const QString& path : paths) {
        EXPECT_TRUE(mounted.contains(path)) << path.toStdString();
        // Each drive must also appear in the second text as a key with one of these two types, so
        // the two lists cannot drift apart.
        EXPECT_TRUE(report["drive_types"].toString().contains("'" + path + "': 'fixed'")
            || report["drive_types"].toString().contains("'" + path + "': 'removable'"));
        // These trees hold kernel and runtime mounts, which are not drives.
        EXPECT_FALSE(path.startsWith("/proc") || path.startsWith("/sys") || path.startsWith("/run"));
    }
}

TEST(VolumesTest, mounts_decodeEscapesAndKeepOnlyStorage)
{
    // The space in the name is the point: the mount table writes it as the octal escape \040,
    // which the parser has to turn back.
    const QString data = processRoot() + "/mnt point";
    ASSERT_TRUE(QDir().mkpath(data));
    const QString escaped = QString(data).replace(" ", "\\040");
    // The lines mix storage with what must be left out: proc, tmpfs, a disk file system mounted
    // below /run, and one mounted on a file in /etc. The last two lines share one mount point.
    const QByteArray mounts = "/dev/vda / ext4 rw 0 0\n"
                              "proc /proc proc rw 0 0\n"
                              "tmpfs /tmp tmpfs rw 0 0\n"
                              "/dev/vda /run/netns ext4 rw 0 0\n"
                              "/dev/vda /etc/hostname ext4 rw 0 0\n"
        + ("/dev/sdb1 " + escaped + " vfat rw 0 0\n").toUtf8() + "server:/export " + escaped.toUtf8()
        + " nfs4 rw 0 0\n";
    const QList<MountEntry> entries = Volumes::parseMounts(mounts);
    // Parsing keeps all seven lines; the choice of what counts as a volume is made later, in
    // volumePaths().
    ASSERT_EQ(entries.size(), 7);
    EXPECT_EQ(entries[5].mountPoint, data);
    // The shared mount point comes out once, although both the vfat and the nfs4 line name it.
    EXPECT_EQ(Volumes::volumePaths(entries), (QStringList { "/", data }));
}

TEST(PowerSupplyTest, batteryFolders_giveTheReportsThreeFacts)
{
    // One folder of the power supply tree; each attribute is a file name with its content.
    struct Supply
    {
        const char* name;
        QMap<QString, QString> attributes;
    };
    struct Case
    {
        const char* name;
        QList<Supply> supplies;
        BatteryInfo expected;
    };
    // A machine without a battery of its own counts as full and plugged in, and a battery with the
    // scope Device, such as a mouse's, does not change that. The time left is energy over power:
    // 25000000 / 12000000 hours is 125 minutes, "2h 5m". Without a capacity file the percentage
    // comes from the charge, 2500 of 5000 being 50. A power of 0 gives no time instead of a
    // division by zero.
    const Case cases[] = {
        { "no battery", { { "AC", { { "type", "Mains" }, { "online", "1" } } } }, { 100, true, "" } },
        { "on battery, 125 minutes",
            { { "AC", { { "type", "Mains" }, { "online", "0" } } },
                { "BAT0",
                    { { "type", "Battery" }, { "status", "Discharging" }, { "capacity", "57" },
                        { "energy_now", "25000000" }, { "power_now", "12000000" } } } },
            { 57, false, "2h 5m" } },
        { "charging",
            { { "AC", { { "type", "Mains" }, { "online", "1" } } },
                { "BAT0",
                    { { "type", "Battery" }, { "status", "Charging" }, { "charge_now", "2500" },
                        { "charge_full", "5000" }, { "current_now", "900" } } } },
            { 50, true, "" } },
        { "on battery, time still unknown",
            { { "BAT0",
                { { "type", "Battery" }, { "status", "Discharging" }, { "capacity", "80" }, { "power_now", "0" } } } },
            { 80, false, "" } },
        { "only a mouse's battery",
            { { "hidpp_battery_0",
                { { "type", "Battery" }, { "scope", "Device" }, { "capacity", "5" }, { "status", "Discharging" } } } },
            { 100, true, "" } },
    };
    // Each case gets a folder of its own, so supplies written for one are not read in the next.
    int folderNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = processRoot() + QString("/power_supply_%1").arg(++folderNumber);
        for (const Supply& supply : c.supplies) {
            // The newline added to each value matches how the kernel ends these files, so the
            // reader has to cope with it.
            for (auto attribute = supply.attributes.cbegin(); attribute != supply.attributes.cend(); ++attribute)
                ASSERT_TRUE(
                    Files::writeText(attribute.value() + '\n', folder + '/' + supply.name + '/' + attribute.key()));
        }
        EXPECT_EQ(PowerSupply::read(folder), c.expected);
    }
}

TEST(ProcFactsTest, psOutput_isSummedSpreadCappedAndRounded)
{
    struct Case
    {
        const char* name;
        QString output;
        int processors;
        double total;
    };
    // The sum is divided by the processors, capped at 100 and rounded to one decimal: 80.5 over 2
    // is 40.25 and becomes 40.3, where rounding half to even would give 40.2. Lines such as "1.5x"
    // are dropped whole. So are nan, inf and negative figures, any of which would spoil the sum:
    // with -20 counted, the last 10 would become -10.
    const Case cases[] = {
        { "idle", "%CPU\n 0.0\n 0.0\n", 4, 0.0 },
        { "header only", "%CPU\n", 8, 0.0 },
        { "rounded half away from zero", "%CPU\n 50.0\n 30.5\n", 2, 40.3 },
        { "more than the machine", "%CPU\n800\n 30\n", 4, 100.0 },
        { "lines that are not numbers", "%CPU\n abc\n 1.5x\n 10\n\n", 1, 10.0 },
        { "figures no process has", "%CPU\n nan\n inf\n -20\n 10\n", 1, 10.0 },
        { "no output", "", 2, 0.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProcFacts::cpuUsageFromPs(c.output, c.processors), c.total);
    }
}

TEST(ProcFactsTest, meminfo_givesBytesOrNothing)
{
    struct Case
    {
        const char* name;
        QByteArray meminfo;
        std::optional<ProcFacts::MemoryTotals> expected;
    };
    // The limits lie around 2^64 bytes. 18014398509481983 is 2^54 - 1, and times 1024 it still
    // fits in 64 bits; 18014398509481985 is 2^54 + 1 and would wrap round to 1024. One bad or
    // missing amount voids the whole result, even when the other is readable.
    const Case cases[] = {
        { "both amounts", "MemTotal:       16315508 kB\nMemFree: 1 kB\nMemAvailable:    9804680 kB\n",
            ProcFacts::MemoryTotals { 16315508ull * 1024, 9804680ull * 1024 } },
        { "the largest amount that fits", "MemTotal: 18014398509481983 kB\nMemAvailable: 0 kB\n",
            ProcFacts::MemoryTotals { 18014398509481983ull * 1024, 0 } },
        { "bytes that would wrap to 1024", "MemTotal: 18014398509481985 kB\nMemAvailable: 1 kB\n", std::nullopt },
        { "more than 64 bits of kibibytes", "MemTotal: 1 kB\nMemAvailable: 99999999999999999999 kB\n", std::nullopt },
        { "available missing", "MemTotal: 1 kB\n", std::nullopt },
        { "not a number", "MemTotal: lots kB\nMemAvailable: 1 kB\n", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = ProcFacts::memoryFromMeminfo(c.meminfo);
        // Has to be an ASSERT: when only one side holds a value, the comparisons below would read
        // an empty optional.
        ASSERT_EQ(read.has_value(), c.expected.has_value());
        if (read) {
            EXPECT_EQ(read->total, c.expected->total);
            EXPECT_EQ(read->available, c.expected->available);
        }
    }
}

TEST(ProcFactsTest, cpuinfoAndOsRelease_giveCoresModelAndName)
{
    // Four processors on three cores: 0 and 1 share package 0, core 0, while 2 is core 1 of the
    // same package. Processor 3 is core 0 again but in package 1, so counting core ids alone would
    // give 2.
    const QByteArray cpuinfo
        = "processor\t: 0\nmodel name\t: Example CPU @ 2.00GHz\nphysical id\t: 0\ncore id\t\t: 0\n\n"
          "processor\t: 1\nmodel name\t: Example CPU @ 2.00GHz\nphysical id\t: 0\ncore id\t\t: 0\n\n"
          "processor\t: 2\nmodel name\t: Example CPU @ 2.00GHz\nphysical id\t: 0\ncore id\t\t: 1\n\n"
          "processor\t: 3\nmodel name\t: Example CPU @ 2.00GHz\nphysical id\t: 1\ncore id\t\t: 0\n";
    EXPECT_EQ(ProcFacts::physicalCoresFromCpuinfo(cpuinfo), 3);
    EXPECT_EQ(ProcFacts::modelNameFromCpuinfo(cpuinfo), "Example CPU @ 2.00GHz");
    // Without core ids the count is 0, meaning unknown, and not the number of processors.
    EXPECT_EQ(ProcFacts::physicalCoresFromCpuinfo("processor : 0\nBogoMIPS : 50\n"), 0);

    // The NAME line comes first and is also the tail of the wanted key, so the key has to be
    // matched whole.
    EXPECT_EQ(ProcFacts::prettyNameFromOsRelease("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 "
                                                 "(bookworm)\"\n"),
        "Debian GNU/Linux 12 (bookworm)");
    // Backslash escapes are undone inside single quotes as well, where a shell would leave them as
    // they are.
    EXPECT_EQ(ProcFacts::prettyNameFromOsRelease("PRETTY_NAME='Say \\\"x\\\"'\n"), "Say \"x\"");
    // There is no fallback to NAME when the wanted key is missing.
    EXPECT_EQ(ProcFacts::prettyNameFromOsRelease("NAME=Linux\n"), "");
}

TEST(DesktopFactsTest, lspciAndGsettingsTexts_areRead)
{
    // Both the VGA and the 3D controller classes count as graphics, while the host bridge does
    // not. The name joins the vendor and device fields; the revision and the two subsystem fields
    // after it are left out.
    const QString lspci
        = "00:00.0 \"Host bridge\" \"Intel Corporation\" \"Xeon E3-1200\" -r09 \"Lenovo\" \"X\"\n"
          "00:02.0 \"VGA compatible controller\" \"Intel Corporation\" \"UHD Graphics 620\" -r07 \"L\" \"Y\"\n"
          "01:00.0 \"3D controller\" \"NVIDIA Corporation\" \"GP108M [GeForce MX150]\" -ra1 \"L\" \"Z\"\n";
    EXPECT_EQ(DesktopFacts::gpuNamesFromLspci(lspci),
        (QStringList { "Intel Corporation UHD Graphics 620", "NVIDIA Corporation GP108M [GeForce MX150]" }));
    EXPECT_TRUE(DesktopFacts::gpuNamesFromLspci("").isEmpty());

    // The quotes and the newline around the value are removed.
    EXPECT_EQ(DesktopFacts::gsettingsString("'prefer-dark'\n"), "prefer-dark");
    // The raw string holds a backslash before the inner apostrophe, as in the quoted output, and
    // the result must have the apostrophe alone.
    EXPECT_EQ(DesktopFacts::gsettingsString(R"('file:///home/ana/it\'s.png')"), "file:///home/ana/it's.png");
    // Text that is not a quoted value gives an empty result, so an error message is not taken for
    // a theme or a wallpaper path.
    EXPECT_EQ(DesktopFacts::gsettingsString("No such schema “org.gnome.desktop.background”"), "");
}

} // namespace
} // namespace zarvo::test
