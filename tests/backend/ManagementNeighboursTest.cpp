/*
 * Checks two adapters that put existing parts of the client behind narrower interfaces:
 * RuntimeTunnelTeardown over the VPN runtime, and EngineProtectionReports over the endpoint
 * security engine. The teardown test scripts a tunnel and compares the adapter's answers with the
 * stops asked and the statuses posted on the shared event bus. The report tests feed figures in
 * through the engine's file on disk or directly, and compare the decoded values or the exact JSON.
 */
#include "ZarvoClient/Backend/Wiring/ManagementNeighbours.h"

#include "RecordingNotifier.h"
#include "ScriptedTunnel.h"
#include "VPNRuntimeStatusPrinter.h"
#include "ZarvoClient/Backend/Connection/VPNRuntime.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/VPNSession.h"
#include "ZarvoClient/Core/VPNStatusStore.h"
#include "ZarvoClient/Security/Policy/CompanyPolicy.h"
#include "ZarvoClient/Security/Protection/EndpointSecurity.h"
#include "ZarvoClient/Security/Protection/YaraEngine.h"
#include "ZarvoFoundation/Files.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace zarvo {
namespace {

// A tunnel that is still connecting counts as running and is stopped too. With none running,
// stopAndWait answers true without asking for a stop. When the service does not stop, the answer
// is false and no disconnected status is posted, so listeners aren't told of an end that did not
// happen.
TEST(RuntimeTunnelTeardown, stopsOnlyARunningTunnel_throughTheRuntime)
{
    struct Case
    {
        const char* name;
        NEVPNStatus status;
        bool serviceStops;
        bool stopped;
        int stopsAsked;
        std::vector<VPNRuntimeStatus> posted;
    };
    const Case cases[] {
        { "none running", NEVPNStatus::disconnected, true, true, 0, {} },
        { "connected, stops", NEVPNStatus::connected, true, true, 1, { VPNRuntimeStatus::disconnected } },
        { "connecting, stops", NEVPNStatus::connecting, true, true, 1, { VPNRuntimeStatus::disconnected } },
        { "connected, does not stop", NEVPNStatus::connected, false, false, 1, {} },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        AppPaths::bootstrap();
        // Built anew for each row so that the stop count and the store don't carry over. The
        // runtime and the teardown come after the objects they are given, and are therefore
        // destroyed before them.
        VPNStatusStore store;
        RecordingNotifier notifier;
        test::ScriptedTunnel tunnel;
        tunnel.serviceStatus = test.status;
        tunnel.stopResult = test.serviceStops;
        std::vector<VPNRuntimeStatus> posted;
        // Subscribed before the runtime exists, so a status posted during its construction would
        // show up in the comparison as well.
        const auto subscription = EventBus::shared().subscribe([&](const AppEvent& event) {
            if (const auto* status = std::get_if<AppEvents::vpnStatus>(&event))
                posted.push_back(status->status);
        });
        VPNRuntime runtime(tunnel, ConnectionHooks {}, store, notifier);
        RuntimeTunnelTeardown teardown(tunnel, runtime);

        EXPECT_EQ(teardown.tunnelRunning(), test.status != NEVPNStatus::disconnected);
        EXPECT_EQ(teardown.stopAndWait(), test.stopped);
        EXPECT_EQ(tunnel.locked([&] { return tunnel.stops; }), test.stopsAsked);
        // Lets events queued on this thread arrive before the comparison; otherwise a late post
        // could be missed, also in the rows that expect none.
        QCoreApplication::processEvents();
        EXPECT_EQ(posted, test.posted);
    }
}

TEST(EngineProtectionReports, answersTheFiguresTheEngineStored)
{
    AppPaths::bootstrap();
    RecordingNotifier notifier;
    CompanyPolicy policy { notifier };
    EndpointSecurity engine({ policy, YaraEngine::shared(), notifier, [](const SecurityFinding&) { return true; },
        nullptr, nullptr, nullptr });
    EngineProtectionReports reports(engine);
    const QString statsFile = EndpointSecurity::edrDirectory() + QStringLiteral("/edr_stats.json");
    // Written to disk through its own encode(), so the "stored figures" row checks that what is
    // encoded comes back with the same total, start and categories.
    const DetectionStats stored { 3, QStringLiteral("2026-01-02T03:04:05Z"),
        { { QStringLiteral("yara"), 2 }, { QStringLiteral("behavior"), 1 } } };

    struct Case
    {
        const char* name;
        std::optional<QByteArray> file;
        std::optional<ProtectionStats> expected;
    };
    // A total given as text makes the whole file count as absent: the answer is empty, not a set
    // of zero figures.
    const Case cases[] {
        { "no file", std::nullopt, std::nullopt },
        { "stored figures", stored.encode(), ProtectionStats { 3, stored.since, stored.categories } },
        { "undecodable", QByteArray("{\"total\":\"three\"}"), std::nullopt },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Clears the previous row's file. The result is ignored because there may be nothing to
        // remove.
        QFile::remove(statsFile);
        if (test.file) {
            ASSERT_TRUE(Files::writeBytes(*test.file, statsFile));
        }
        const std::optional<ProtectionStats> answered = reports.storedStatistics();
        // Has to be fatal: the lines below dereference test.expected whenever there is an answer.
        ASSERT_EQ(answered.has_value(), test.expected.has_value());
        if (answered) {
            EXPECT_EQ(answered->total, test.expected->total);
            EXPECT_EQ(answered->since, test.expected->since);
            EXPECT_EQ(answered->categories, test.expected->categories);
        }
    }
    EXPECT_FALSE(reports.monitorRunning());
}

// The tally turns the engine's category names into a fixed list: cmdline's 3 appear under
// suspicious-launch and ransomware-shield's 1 under ransomware. Groups without a detection are
// still listed, with a count of 0. The comparison is on text, so the order of keys and groups is
// checked along with the numbers.
TEST(EngineProtectionReports, reportsThroughTheThreatTally)
{
    AppPaths::bootstrap();
    RecordingNotifier notifier;
    CompanyPolicy policy { notifier };
    EndpointSecurity engine({ policy, YaraEngine::shared(), notifier, [](const SecurityFinding&) { return true; },
        nullptr, nullptr, nullptr });
    EngineProtectionReports reports(engine);
    const ProtectionStats stats { 4, QStringLiteral("2026-01-02T03:04:05Z"),
        { { QStringLiteral("cmdline"), 3 }, { QStringLiteral("ransomware-shield"), 1 } } };

    EXPECT_EQ(reports.statisticsReport(stats).toJson(),
        R"({"type":"stats_report","platform":"macos","ok":true,"total":4,"since":"2026-01-02T03:04:05Z",)"
        R"("categories":[{"id":"ransomware","label":"Ransomware behaviour","count":1},)"
        R"({"id":"password-theft","label":"Password-stealing tools","count":0},)"
        R"({"id":"bad-files","label":"Malicious or disguised files","count":0},)"
        R"({"id":"startup-hijack","label":"Startup and login item changes","count":0},)"
        R"({"id":"suspicious-launch","label":"Suspicious process launches","count":3},)"
        R"({"id":"odd-location","label":"Unsigned programs from download folders","count":0}]})");
}

} // namespace
} // namespace zarvo
