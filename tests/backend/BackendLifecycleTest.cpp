#include "ZarvoClient/Backend/Wiring/BackendLifecycle.h"
#include "ClientLogText.h"

#include "ZarvoClient/Backend/Wiring/LaunchServices.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoFoundation/Files.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// Records every step by name; the stores underneath (paths, settings, flag file, logs) are the real ones.
class RecordingLaunch final : public LaunchServices
{
public:
    QStringList steps;
    std::optional<ScanSchedule> schedule;

    void reconcileTunnel() override
    {
        // The data root exists before the first service runs.
        EXPECT_TRUE(QFileInfo(AppPaths::cnf()).isDir());
        record("reconcile");
    }
    void startEndpointProtection() override { record("protection"); }
    void startLocation() override { record("location"); }
    void rearmScanSchedule(const ScanSchedule& given) override
    {
        schedule = given;
        record("schedule");
    }
    void connectManagement() override { record("management"); }
    void runAutoConnect(bool restoringAfterUpdate) override
    {
        record(restoringAfterUpdate ? "autoConnect(restoring)" : "autoConnect");
    }

    void stopLogWatcher() override { record("logWatcher"); }
    void stopTrafficMonitor() override { record("trafficMonitor"); }
    void stopFileReceive() override { record("fileReceive"); }
    void stopEndpointMonitor() override { record("endpointMonitor"); }
    void disconnectRemoteDesktop() override { record("remoteDesktop"); }
    void disconnectManagement() override { record("managementDisconnect"); }

private:
    void record(const char* step) { steps.append(QString::fromLatin1(step)); }
};

const QStringList stepsBeforeTheDecision { "reconcile", "protection", "location", "schedule", "management" };

TEST(BackendLifecycle, bootstrap_runsTheStepsInOrder_thenAutoConnectsOnceWhenEligible)
{
    Preferences::setAutoConnect(true);
    RecordingLaunch launch;
    bool attempted = false;

    BackendLifecycle::bootstrap(launch, attempted);
    EXPECT_EQ(launch.steps, stepsBeforeTheDecision + QStringList { "autoConnect" });
    EXPECT_TRUE(attempted);

    // A second start-up in the same boot: eligibility is used up, nothing connects.
    launch.steps.clear();
    BackendLifecycle::bootstrap(launch, attempted);
    EXPECT_EQ(launch.steps, stepsBeforeTheDecision);
    EXPECT_TRUE(test::clientLogText().contains(QStringLiteral(
        "launch; auto-connect not started — requested: True, eligible this launch: False, already attempted: True")));
}

TEST(BackendLifecycle, bootstrap_autoConnectOff_writesTheNotStartedLine)
{
    Preferences::setAutoConnect(false);
    RecordingLaunch launch;
    bool attempted = false;

    BackendLifecycle::bootstrap(launch, attempted);
    EXPECT_EQ(launch.steps, stepsBeforeTheDecision);
    EXPECT_FALSE(attempted);
    EXPECT_TRUE(test::clientLogText().contains(QStringLiteral(
        "launch; auto-connect not started — requested: False, eligible this launch: False, already attempted: False")));
}

TEST(BackendLifecycle, bootstrap_afterAnUpdate_restoresWithTheSwitchOff_andClearsTheKey)
{
    Preferences::setAutoConnect(false);
    Preferences::setValue(BackendLifecycle::reconnectAfterUpdateKey, true);
    RecordingLaunch launch;
    bool attempted = false;

    BackendLifecycle::bootstrap(launch, attempted);
    EXPECT_EQ(launch.steps, stepsBeforeTheDecision + QStringList { "autoConnect(restoring)" });
    EXPECT_FALSE(Preferences::value(BackendLifecycle::reconnectAfterUpdateKey).toBool());
    EXPECT_TRUE(test::clientLogText().contains(QStringLiteral("launch; restoring the tunnel the update took down")));
    // The restore used up this boot's launch attempt as well.
    Preferences::setAutoConnect(true);
    EXPECT_FALSE(Preferences::shouldAutoConnectThisLaunch());
}

TEST(BackendLifecycle, bootstrap_handsTheStoredScanSchedule_orTheDefault)
{
    const ScanSchedule defaults { false, 24, QStringLiteral("quick"), QString() };
    const QString file = QDir(AppPaths::edr()).filePath(QStringLiteral("scan_schedule.json"));
    struct Case
    {
        const char* name;
        std::optional<QByteArray> stored;
        ScanSchedule expected;
    };
    const Case cases[] = {
        { "missing", std::nullopt, defaults },
        { "stored", R"({"enabled":true,"intervalHours":6,"mode":"full","lastRunAt":"2026-01-02T03:04:05Z"})",
            { true, 6, QStringLiteral("full"), QStringLiteral("2026-01-02T03:04:05Z") } },
        { "not JSON", "{enabled", defaults },
        { "wrong member type", R"({"enabled":"yes","intervalHours":6,"mode":"full","lastRunAt":""})", defaults },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file);
        AppPaths::bootstrap();
        if (c.stored) {
            ASSERT_TRUE(Files::writeBytes(*c.stored, file));
        }
        RecordingLaunch launch;
        bool attempted = true;
        BackendLifecycle::bootstrap(launch, attempted);
        EXPECT_EQ(launch.schedule, c.expected);
    }
}

TEST(BackendLifecycle, shutdown_stopsInOrder)
{
    RecordingLaunch launch;
    BackendLifecycle::shutdown(launch);
    EXPECT_EQ(launch.steps,
        (QStringList { "logWatcher", "trafficMonitor", "fileReceive", "endpointMonitor", "remoteDesktop",
            "managementDisconnect" }));
}

} // namespace
} // namespace zarvo
