/*
 * Exercises the capability dispatcher end to end: a JSON call frame goes in and the JSON reply
 * that comes back is checked. The fixture feeds handleToolCall a policy that tests may change
 * between calls and a fake facts source with fixed answers, while the machine facts are read from
 * the real host and compared with other tools. Replies are appended to a list under a lock, so a
 * test notes the list size before a call and then waits for it to grow. Notifications can be
 * parked inside the fake, which is how the limit on parallel calls becomes visible.
 */
#include "ZarvoClient/Backend/Assistant/OssiaCapabilities.h"
#include "QtPrinters.h"
#include "TestSupport.h"
#include "ZarvoClient/Backend/Assistant/MachineFacts.h"
#include "ZarvoClient/Backend/Assistant/OssiaFacts.h"
#include "ZarvoClient/Backend/Management/HostName.h"
#include "ZarvoClient/Core/AppConstants.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoFoundation/Shell.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStorageInfo>

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using namespace std::chrono_literals;

// Records the limits asked for; notifications can be held until released.
class RecordingFacts final : public OssiaFacts
{
public:
    // The empty second value means no per-core figures, so the reply is expected to carry
    // cpu_per_core as an empty text instead of leaving the key out.
    CPUUsage cpuUsage() override { return { 12.5, {} }; }
    // 3 * 1048576 + 5 bytes must be reported as the whole number 3 in memory_used_mb; the 5 spare
    // bytes would show up as a fraction if the value were passed on undivided by whole megabytes.
    MemoryInfo memoryInfo() override { return { 3 * 1048576 + 5, 1048576 }; }
    BatteryInfo batteryInfo() override { return { 80, false, QStringLiteral("1h 5m") }; }
    QList<PermissionStatus> permissions() override
    {
        return { { "helper", "Helper", "No VPN", PermissionStatus::State::granted, std::nullopt } };
    }
    OssiaGateways gateways() override
    {
        // Thirty names are more than a reply may list, so the test of network.gateways can see
        // them cut to 25.
        QStringList names;
        for (int i = 0; i < 30; ++i)
            names << QStringLiteral("gw%1").arg(i);
        return { names, QStringLiteral("gw3") };
    }
    VPNSession vpnSession() override
    {
        VPNSession session;
        session.phase = VPNPhase::connected;
        session.interfaceName = QStringLiteral("tun9");
        return session;
    }
    bool monitorRunning() override { return true; }
    QString capabilitySummary() override { return QStringLiteral("Sees files"); }
    QList<SecurityFinding> history(int limit) override
    {
        record(limit);
        // Returning exactly as many rows as were asked for lets a test read the limit off the size
        // of the array in the reply.
        return QList<SecurityFinding>(limit, finding());
    }
    bool yaraLoaded() override { return true; }
    bool agentRunning() override { return false; }
    OssiaScanStatus scanStatus() override { return {}; }
    QList<OssiaScanRun> scanRuns(int limit, int findingsPerRun) override
    {
        record(limit);
        // Both limits shape the answer: the first sets the number of runs, the second the number
        // of findings inside each one.
        return QList<OssiaScanRun>(
            limit, { "r", "quick", "a", "b", 4, 2, QList<SecurityFinding>(findingsPerRun, finding()) });
    }
    // With no schedule stored, the reply has to fall back on defaults, which the key test expects
    // to be 24 hours and the mode "quick".
    std::optional<OssiaScanSchedule> scanSchedule() override { return std::nullopt; }
    QList<NotificationRecord> notifications(int limit) override
    {
        // This takes and gives back m_lock by itself, so it has to come before the lock below. The
        // mutex is not recursive, and calling it with the lock held would deadlock.
        record(limit);
        std::unique_lock guard(m_lock);
        // The call counts itself before it waits, so a parked call is seen as running and the peak
        // includes it.
        ++m_running;
        m_maxRunning = std::max(m_maxRunning, m_running);
        m_changed.notify_all();
        // Waiting gives up the lock, which lets further calls enter and be counted while this one
        // is parked. When nothing is held the condition is already true and the call passes
        // straight through.
        m_changed.wait(guard, [this] { return !m_holding; });
        --m_running;
        return QList<NotificationRecord>(limit, { 1, Severity::info, "hello", "2026-01-01 10:00:00" });
    }

    static SecurityFinding finding()
    {
        SecurityFinding finding;
        finding.engine = QStringLiteral("yara");
        finding.rule = QStringLiteral("Eicar");
        finding.severity = QStringLiteral("high");
        finding.fileName = QStringLiteral("eicar.com");
        finding.ts = QStringLiteral("2026-01-01T10:00:00Z");
        finding.action = QStringLiteral("quarantined");
        return finding;
    }

    // Affects calls that reach the wait in notifications() from now on; they stay there until
    // release() is called.
    void hold()
    {
        std::lock_guard guard(m_lock);
        m_holding = true;
    }
    void release()
    {
        std::lock_guard guard(m_lock);
        m_holding = false;
        // Every parked call waits on the same condition, so all of them have to be woken, not just
        // one.
        m_changed.notify_all();
    }
    int running()
    {
        std::lock_guard guard(m_lock);
        return m_running;
    }
    int maxRunning()
    {
        std::lock_guard guard(m_lock);
        return m_maxRunning;
    }
    QList<int> limits()
    {
        std::lock_guard guard(m_lock);
        return m_limits;
    }

private:
    void record(int limit)
    {
        std::lock_guard guard(m_lock);
        m_limits.append(limit);
    }

    // Guards all the fields below. They are touched both by the calls being run and by the test
    // thread that polls the counters.
    std::mutex m_lock;
    std::condition_variable m_changed;
    // Starts off, so tests that never call hold() get their notifications without blocking.
    bool m_holding = false;
    int m_running = 0;
    // The highest value m_running has reached. It is never lowered, so it can be checked after all
    // calls have finished.
    int m_maxRunning = 0;
    QList<int> m_limits;
};

// Holds one dispatcher with its policy, its fake facts and the replies received so far. Access is
// switched on from the start, so a test only has to grant the capabilities it wants to call.
class OssiaCapabilitiesTest : public ::testing::Test
{
protected:
    OssiaCapabilitiesTest() { m_policy.enabled = true; }

    // Sends the call and collects what comes back.
    void call(const QByteArray& frame)
    {
        // The reply can arrive on a thread other than the test's, so the list is only changed
        // under the lock. Replies are kept as bytes, which lets a test compare the exact text
        // including the order of keys.
        m_capabilities.handleToolCall(QJsonDocument::fromJson(frame).object(), [this](const OrderedJson& reply) {
            std::lock_guard guard(m_lock);
            m_replies.append(reply.toJson());
        });
    }

    // Hands out a copy, so callers can index it without holding the lock while more replies come
    // in.
    QList<QByteArray> replies()
    {
        std::lock_guard guard(m_lock);
        return m_replies;
    }

    // Grants just this one capability, sends a call and returns the "result" object of its reply.
    // An error reply has no such key and gives an empty object, as does a reply that never comes.
    // The wait ends as soon as the list grows; 60 seconds is only the upper bound.
    QJsonObject resultOf(const QByteArray& capability, const QByteArray& args = "{}")
    {
        m_policy.capabilities = { QString::fromUtf8(capability) };
        const qsizetype before = replies().size();
        // The arguments are pasted in as raw text, so they must be valid JSON themselves, such as
        // {"limit":5}.
        call(R"({"type":"ossia_tool_call","request_id":1,"capability":")" + capability + R"(","args":)" + args + "}");
        EXPECT_TRUE(test::waitUntil([&] { return replies().size() > before; }, 60s));
        // The reply sits at the index that was the size before the call. value() returns an empty
        // array of bytes if that index does not exist, so a timeout does not read past the end.
        return QJsonDocument::fromJson(replies().value(before)).object().value(QStringLiteral("result")).toObject();
    }

    OssiaPolicyRecord m_policy;
    RecordingFacts m_facts;
    // Members are built in the order they are declared, so the policy and the facts must stay
    // above this one. The policy is fetched through the lambda, which is why a test can change
    // m_policy and see the change in its next call.
    OssiaCapabilities m_capabilities { [this] { return m_policy; }, m_facts };
    std::mutex m_lock;
    QList<QByteArray> m_replies;
};

TEST_F(OssiaCapabilitiesTest, handleToolCall_gatesEveryCallOnTheStoredPolicy)
{
    // The request id comes back with the type it was sent with, number or text. Grants match by
    // exact case: with app.version granted, APP.VERSION is answered with capability_not_granted. A
    // name that is granted but that nothing implements, such as foo.bar, gets
    // capability_unavailable instead.
    const struct
    {
        const char* name;
        bool enabled;
        QStringList granted;
        QByteArray frame;
        QByteArray reply; // empty: none
    } cases[] = {
        { "numeric id echoed", true, { "app.version" },
            R"({"type":"ossia_tool_call","request_id":7,"capability":"app.version"})",
            R"({"type":"ossia_tool_result","request_id":7,"result":{"platform":"macos","version":"%1"}})" },
        { "text id echoed", true, { "app.version" },
            R"({"type":"ossia_tool_call","request_id":"x","capability":"app.version","args":[1]})",
            R"({"type":"ossia_tool_result","request_id":"x","result":{"platform":"macos","version":"%1"}})" },
        { "no request id", true, { "app.version" }, R"({"type":"ossia_tool_call","capability":"app.version"})", "" },
        { "disabled", false, { "app.version" },
            R"({"type":"ossia_tool_call","request_id":1,"capability":"app.version"})",
            R"({"type":"ossia_tool_result","request_id":1,"error":"access_disabled"})" },
        { "other case", true, { "app.version" },
            R"({"type":"ossia_tool_call","request_id":1,"capability":"APP.VERSION"})",
            R"({"type":"ossia_tool_result","request_id":1,"error":"capability_not_granted"})" },
        { "capability not text", true, { "" }, R"({"type":"ossia_tool_call","request_id":1,"capability":3})",
            R"({"type":"ossia_tool_result","request_id":1,"error":"capability_unavailable"})" },
        { "unknown", true, { "foo.bar" }, R"({"type":"ossia_tool_call","request_id":1,"capability":"foo.bar"})",
            R"({"type":"ossia_tool_result","request_id":1,"error":"capability_unavailable"})" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_policy.enabled = c.enabled;
        m_policy.capabilities = c.granted;
        const qsizetype before = replies().size();
        call(c.frame);
        if (c.reply.isEmpty()) {
            // Without a request_id there is nothing to echo, so no reply is expected. A frame with
            // no keys at all must be treated the same way, and its callback fails the test if it
            // runs.
            m_capabilities.handleToolCall({}, [](const OrderedJson&) { FAIL() << "an empty frame is answered"; });
            EXPECT_EQ(replies().size(), before);
            continue;
        }
        ASSERT_TRUE(test::waitUntil([&] { return replies().size() > before; }));
        // Fills the %1 of the successful rows with the running version. Rows without a %1 come out
        // of arg() unchanged.
        EXPECT_EQ(replies().value(before), QString::fromUtf8(c.reply).arg(AppConstants::appVersion()).toUtf8());
    }
}

TEST_F(OssiaCapabilitiesTest, limits_takeTheDefaultCapAtTheMaximumAndNeverGoNegative)
{
    m_facts.release();
    // Values above the maximum are cut to it, so 100 becomes 25 notifications and 10 runs. Text,
    // negative numbers and fractions count as no limit and give the defaults of 10 and 5, while 0
    // is a valid request for an empty list.
    const struct
    {
        QByteArray args;
        int notifications;
        int runs;
    } cases[] = {
        { R"({"limit":100})", 25, 10 },
        { R"({"limit":"5"})", 10, 5 },
        { R"({"limit":0})", 0, 0 },
        { R"({"limit":-3})", 10, 5 },
        { R"({"limit":2.5})", 10, 5 },
        { "{}", 10, 5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.toStdString());
        EXPECT_EQ(resultOf("notifications.list", c.args).value(QStringLiteral("notifications")).toArray().size(),
            c.notifications);
        const QJsonArray runs = resultOf("scan.results", c.args).value(QStringLiteral("runs")).toArray();
        EXPECT_EQ(runs.size(), c.runs);
        for (const QJsonValue& run : runs) {
            // The limit in the call applies to runs only; the findings within a run stay at 10
            // whatever it says. For a limit of 0 there are no runs and this loop does nothing.
            EXPECT_EQ(run.toObject().value(QStringLiteral("findings")).toArray().size(), 10);
        }
    }
}

TEST_F(OssiaCapabilitiesTest, results_carryTheirKeysWithTheirJsonTypes)
{
    enum Kind { text, integer, number, boolean, list, null };
    // Sorts a JSON value into one of the kinds, splitting numbers by whether they have a fraction:
    // 3 is an integer, 12.5 a number. An object or a missing value reads as 0 and would pass for
    // an integer, so the presence of a key must be asserted before its kind is checked.
    const auto kindOf = [](const QJsonValue& value) {
        if (value.isString())
            return text;
        if (value.isBool())
            return boolean;
        if (value.isArray())
            return list;
        if (value.isNull())
            return null;
        return value.toDouble() == std::trunc(value.toDouble()) ? integer : number;
    };
    // Each key lists the kinds it may have. physical_memory_gb allows two because it depends on
    // the host and may happen to be a whole number.
    const struct
    {
        QByteArray capability;
        std::vector<std::pair<const char*, std::vector<Kind>>> keys;
    } cases[] = {
        { "machine.basic_info",
            { { "hostname", { text } }, { "os", { text } }, { "model", { text } }, { "architecture", { text } },
                { "uptime_seconds", { integer } }, { "physical_memory_gb", { number, integer } },
                { "cpu_cores", { integer } } } },
        { "machine.cpu_memory",
            { { "cpu_usage_percent", { number } }, { "cpu_per_core", { text } }, { "logical_cores", { integer } },
                { "memory_used_mb", { integer } }, { "memory_available_mb", { integer } },
                { "memory_total_mb", { integer } } } },
        { "machine.disk", { { "volumes", { list } } } },
        { "machine.battery",
            { { "percentage", { integer } }, { "plugged_in", { boolean } }, { "time_left", { text } } } },
        { "machine.permissions", { { "permissions", { list } } } },
        { "network.status",
            { { "connection", { text } }, { "issue", { text } }, { "profile", { text } },
                { "session_duration", { text } }, { "interface", { text } } } },
        { "network.gateways", { { "gateways", { list } }, { "active", { text } } } },
        { "protection.status",
            { { "detection_running", { boolean } }, { "blocking_active", { boolean } },
                { "scanning_available", { boolean } }, { "capability_note", { text } },
                { "wazuh_installed", { boolean } }, { "wazuh_running", { boolean } },
                { "firewall_enabled", { boolean } }, { "filevault_enabled", { boolean } },
                { "sip_enabled", { boolean } } } },
        { "protection.history", { { "findings", { list } } } },
        { "scan.status",
            { { "state", { text } }, { "mode", { text } }, { "files_scanned", { integer } },
                { "files_total", { integer } }, { "findings_count", { integer } }, { "started_at", { text } },
                { "finished_at", { text } }, { "eta_seconds", { null } } } },
        { "scan.schedule_read",
            { { "enabled", { boolean } }, { "interval_hours", { integer } }, { "mode", { text } },
                { "last_run_at", { text } } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capability.toStdString());
        const QJsonObject result = resultOf(c.capability);
        // Together with the check that each listed key is present, the equal count means a reply
        // with an extra key fails too.
        EXPECT_EQ(result.size(), qsizetype(c.keys.size()));
        for (const auto& [key, kinds] : c.keys) {
            SCOPED_TRACE(key);
            ASSERT_TRUE(result.contains(QLatin1String(key)));
            EXPECT_NE(std::find(kinds.begin(), kinds.end(), kindOf(result.value(QLatin1String(key)))), kinds.end());
        }
    }
    const QJsonObject memory = resultOf("machine.cpu_memory");
    EXPECT_EQ(memory.value(QStringLiteral("memory_used_mb")).toInt(), 3);
    EXPECT_EQ(memory.value(QStringLiteral("cpu_per_core")).toString(), QString());
    // The default of true makes a missing or wrongly typed value fail, where a plain toBool()
    // would return false and pass.
    EXPECT_EQ(resultOf("protection.status").value(QStringLiteral("blocking_active")).toBool(true), false);
    const QJsonObject gateways = resultOf("network.gateways");
    EXPECT_EQ(gateways.value(QStringLiteral("gateways")).toArray().size(), 25);
    const QJsonObject schedule = resultOf("scan.schedule_read");
    EXPECT_EQ(schedule.value(QStringLiteral("interval_hours")).toInt(), 24);
    EXPECT_EQ(schedule.value(QStringLiteral("mode")).toString(), QStringLiteral("quick"));
    // Pins how the fields of a finding are renamed on the way out: fileName becomes file_name, ts
    // becomes when and action becomes state.
    const QJsonObject finding
        = resultOf("protection.history", R"({"limit":1})").value(QStringLiteral("findings")).toArray().at(0).toObject();
    EXPECT_EQ(finding,
        (QJsonObject { { "engine", "yara" }, { "rule", "Eicar" }, { "severity", "high" }, { "file_name", "eicar.com" },
            { "when", "2026-01-01T10:00:00Z" }, { "state", "quarantined" } }));
    // Comparing the whole object also shows that the identifier "helper" stays out of the reply;
    // only the display name is sent.
    EXPECT_EQ(resultOf("machine.permissions").value(QStringLiteral("permissions")).toArray().at(0).toObject(),
        (QJsonObject { { "name", "Helper" }, { "state", "granted" }, { "consequence_if_missing", "No VPN" } }));
}

TEST_F(OssiaCapabilitiesTest, networkStatus_namesTheInterfaceOfTheSessionItIsGiven)
{
    EXPECT_EQ(resultOf("network.status").value(QStringLiteral("interface")).toString(), QStringLiteral("tun9"));
}

TEST_F(OssiaCapabilitiesTest, machineFacts_matchIndependentReadings)
{
    const QJsonObject basic = resultOf("machine.basic_info");
    EXPECT_EQ(basic.value(QStringLiteral("hostname")).toString(), HostName::posix());
    const QString hostTool
        = Shell::run(QStringLiteral("/usr/bin/hostname"), { QStringLiteral("-s") }, 10s).value_or(QString());
    // Where the tool is missing or fails, its output is empty and this second comparison is
    // skipped.
    if (!hostTool.trimmed().isEmpty()) {
        EXPECT_EQ(basic.value(QStringLiteral("hostname")).toString(), hostTool.trimmed());
    }
    const QString meminfo
        = QString::fromUtf8(Files::readBytes(QStringLiteral("/proc/meminfo"), 1 << 20).value_or(QByteArray()));
    // Takes the text after the label, then its first word. "MemTotal:  16384000 kB" gives
    // 16384000, which divided by 1048576 is 15.625 GiB. An unreadable file gives 0 and stops at
    // the assertion below.
    const qint64 totalKiB = meminfo.section(QStringLiteral("MemTotal:"), 1).trimmed().section(u' ', 0, 0).toLongLong();
    ASSERT_GT(totalKiB, 0);
    EXPECT_NEAR(basic.value(QStringLiteral("physical_memory_gb")).toDouble(), double(totalKiB) / 1048576.0, 1e-9);
    EXPECT_GT(basic.value(QStringLiteral("uptime_seconds")).toInteger(), 0);
    EXPECT_FALSE(basic.value(QStringLiteral("os")).toString().isEmpty());

    // df reports the root file system in 1K blocks; the volume list holds it as "/" or its label.
    const QJsonArray volumes = resultOf("machine.disk").value(QStringLiteral("volumes")).toArray();
    ASSERT_FALSE(volumes.isEmpty());
    EXPECT_LE(volumes.size(), 10);
    const QString df = Shell::run(QStringLiteral("/usr/bin/df"),
        { QStringLiteral("-k"), QStringLiteral("--output=size"), QStringLiteral("/") }, 10s)
                           .value_or(QString());
    // The first line from df is the column heading, so the size is on the second. It is in KiB,
    // hence the division by 1048576 to get GiB.
    const double rootGiB = df.split(u'\n').value(1).trimmed().toDouble() / 1048576.0;
    const QStorageInfo root = QStorageInfo::root();
    const bool rootListed = std::any_of(volumes.begin(), volumes.end(), [&](const QJsonValue& volume) {
        return std::abs(volume.toObject().value(QStringLiteral("total_gb")).toDouble() - rootGiB) < 0.01;
    });
    // With an overlay root, as is common in containers, the root file system need not be in the
    // list, so that case is accepted.
    EXPECT_TRUE(rootListed || root.fileSystemType() == "overlay") << df.toStdString();
    for (const QJsonValue& volume : volumes) {
        const QJsonObject object = volume.toObject();
        EXPECT_FALSE(object.value(QStringLiteral("name")).toString().isEmpty());
        EXPECT_GE(object.value(QStringLiteral("total_gb")).toDouble(),
            object.value(QStringLiteral("available_gb")).toDouble());
    }
}

TEST(MachineFactsTest, pendingUpdates_matchAptsOwnListing)
{
    const QString apt
        = Shell::run(QStringLiteral("/usr/bin/apt"), { QStringLiteral("list"), QStringLiteral("--upgradable") }, 45s)
              .value_or(QString());
    const MachineFacts::PendingUpdates pending = MachineFacts::pendingUpdates();
    // No output from apt means the updates could not be checked, which has to stay distinct from a
    // check that found none.
    EXPECT_EQ(pending.checked, !apt.isEmpty());
    // The list is limited to the first 15 entries, so the same cut is applied to the expected
    // lines.
    EXPECT_EQ(pending.updates, MachineFacts::upgradableLines(apt).mid(0, 15));
    // A fixed sample keeps the parsing covered even on a host with nothing to upgrade. The heading
    // and the note are dropped, and the blanks around the package line are trimmed.
    EXPECT_EQ(MachineFacts::upgradableLines(
                  QStringLiteral("Listing...\n  zlib1g/stable 1:1.3 amd64 [upgradable from: 1:1.2]  \nnote\n")),
        QStringList { QStringLiteral("zlib1g/stable 1:1.3 amd64 [upgradable from: 1:1.2]") });
}

TEST_F(OssiaCapabilitiesTest, grantedCalls_runAtMostFourAtATime)
{
    // Must come before the calls are sent, otherwise they could finish before they are ever seen
    // running together.
    m_facts.hold();
    m_policy.capabilities = { QStringLiteral("notifications.list") };
    for (int i = 0; i < 6; ++i)
        call(R"({"type":"ossia_tool_call","request_id":1,"capability":"notifications.list"})");
    // Six calls are sent, so with a limit of four, two have to queue. The wait could never succeed
    // if concurrentCalls were raised above six; the number of calls would then have to grow with
    // it.
    ASSERT_TRUE(test::waitUntil([&] { return m_facts.running() == OssiaCapabilities::concurrentCalls; }));
    EXPECT_TRUE(replies().isEmpty());
    m_facts.release();
    ASSERT_TRUE(test::waitUntil([&] { return replies().size() == 6; }));
    // The peak is read after all six replies are in, so it also covers the queued calls that
    // started once the first ones were let go.
    EXPECT_EQ(m_facts.maxRunning(), OssiaCapabilities::concurrentCalls);
}

} // namespace
} // namespace zarvo
