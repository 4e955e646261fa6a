/*
 * Drives a real VPNRuntime against a scripted tunnel, a recording notifier and a status store, and
 * checks what comes out. The tests play the tunnel service by calling the runtime's tunnel...
 * methods, while the fixture's subscription gathers statuses, traffic samples and sessions from
 * the event bus. Session and store are read directly, but events arrive later, so checks on them
 * first call settle() or poll with waitUntil. Tests that loop over cases keep one fixture
 * throughout, so each case must clear, or count in, what the earlier ones left in the lists, the
 * notifier, the tunnel and the log file.
 */
#include "ZarvoClient/Backend/Connection/VPNRuntime.h"

#include "RecordingNotifier.h"
#include "ScriptedTunnel.h"
#include "TestSupport.h"
#include "VPNRuntimeStatusPrinter.h"
#include "ZarvoClient/Backend/Connection/Profiles.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/VPNSession.h"
#include "ZarvoClient/Core/VPNStatusStore.h"
#include "ZarvoFoundation/Files.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <vector>

namespace zarvo::test {
namespace {

// A vector: Qt 6.4 compares an emptied QList of plain values with a null pointer.
using Statuses = std::vector<VPNRuntimeStatus>;

// One push of this line raises unreachableTicks() by one while an attempt is followed; the tenth
// ends the attempt.
const QString unreachableTick = QStringLiteral("Mon Dec 14 10:00:00 2026 UDPv4 link remote: [AF_INET]10.0.0.1:1194");
// Pushed in a followed session, this line alone marks the session connected and announces it; no
// tunnel status is needed beside it.
const QString completed = QStringLiteral("Mon Dec 14 10:00:01 2026 Initialization Sequence Completed");

// The runtime is the only real part under test. Hooks can be given only at construction, so a test
// that needs one replaces the runtime made in SetUp.
class VPNRuntimeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // get_if gives null for an alternative the event does not hold, so one event adds to at
        // most one list. Subscribing before makeRuntime() means that nothing the runtime publishes
        // from its construction on is missed.
        subscription = EventBus::shared().subscribe([this](const AppEvent& event) {
            if (const auto* status = std::get_if<AppEvents::vpnStatus>(&event))
                statuses.push_back(status->status);
            if (const auto* sample = std::get_if<AppEvents::vpnTraffic>(&event))
                traffic.append(*sample);
            if (const auto* changed = std::get_if<AppEvents::vpnSession>(&event))
                sessions.append(changed->session);
        });
        makeRuntime();
    }

    // A fresh runtime, as at a launch: its session starts idle.
    void makeRuntime()
    {
        VPNRuntime::Timing timing;
        // Only this pause is set and the other timings keep their defaults. Tests that build their
        // own runtime to pass hooks leave the timing out, so this value does not reach them.
        timing.interfacePause = 20ms;
        // The old runtime must be gone before the new one is built. A plain assignment would
        // construct first and destroy afterwards, leaving two runtimes at work on the same tunnel,
        // store and notifier for a moment.
        runtime.reset();
        runtime = std::make_unique<VPNRuntime>(tunnel, ConnectionHooks {}, store, notifier, timing);
    }

    // Members are destroyed in reverse order, so without this the event lists and the subscription
    // would go while the runtime could still publish. Resetting here ends the runtime first.
    void TearDown() override { runtime.reset(); }

    // Each call overwrites the same file, so a later case replaces the profile of the one before.
    // The record is built from the path, whose file name gives the common name dev-1. The
    // auth-user-pass line in the default text is what makes connect hand credentials to the
    // tunnel. If no record can be built, an empty one is returned and the caller's own checks
    // fail.
    ProfileRecord writeProfile(const QByteArray& text = "client\nremote 10.0.0.1 1194\nauth-user-pass\n")
    {
        const QString path = AppPaths::config() + QStringLiteral("/c1/user@example.com/dev-1.ovpn");
        EXPECT_TRUE(Files::writeBytes(text, path));
        return Profiles::buildRecord(path, std::nullopt).value_or(ProfileRecord {});
    }

    // A line as the tunnel service pushes it.
    void appendLog(const QString& line) { runtime->tunnelLogLine(line); }

    // Connects with `earlier` already in the log, so that every line pushed afterwards is new.
    void connectAndWatch(const QStringList& earlier = {})
    {
        // The order matters: lines written before connect belong to the log's past, and only those
        // pushed afterwards are acted on.
        const ProfileRecord profile = writeProfile();
        for (const QString& line : earlier)
            Files::appendLine(line, Profiles::logURL(profile));
        // A failed ASSERT leaves only this helper, not the test that called it, which is why
        // callers wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(runtime->connect(profile, std::nullopt));
    }

    // The notifier lists the newest record first, so prepending puts the texts in the order they
    // were sent.
    QStringList messages(Severity severity) const
    {
        QStringList texts;
        for (const NotificationRecord& record : notifier.all()) {
            if (record.severity == severity)
                texts.prepend(record.message);
        }
        return texts;
    }

    QString lastLogLine() const
    {
        // A log that ends in a newline yields an empty string as its last element, so the last
        // written line is the first of two: "a\nb\n" gives { "b", "" }. With fewer than two
        // elements the result is a null string, which fails any endsWith check on a text.
        const QStringList lines = Files::lastLines(runtime->session().logPath, 2);
        return lines.size() == 2 ? lines.first() : QString();
    }

    // Every event published so far has been delivered.
    void settle()
    {
        // The queues go first because their work publishes the events that processEvents() then
        // delivers; the other way round, the last events would still be waiting.
        runtime->drainQueues();
        QCoreApplication::processEvents();
    }

    // The store, the notifier and the tunnel are handed to the runtime and must outlive it, so
    // they are declared before it.
    VPNStatusStore store;
    RecordingNotifier notifier;
    ScriptedTunnel tunnel;
    std::unique_ptr<VPNRuntime> runtime;
    EventBus::Subscription subscription;
    Statuses statuses;
    QList<AppEvents::vpnTraffic> traffic;
    QList<VPNSession> sessions;
};

// Whether credentials are passed is decided by the profile's text, not by the code. With
// auth-user-pass they carry the common name and the code, if there is one; without it a given code
// is dropped, as the third case shows with 482913.
TEST_F(VPNRuntimeTest, connect_startsTheTunnelWithTheProfileAndCredentialsOnlyWhenAsked)
{
    struct Case
    {
        const char* name;
        QByteArray text;
        std::optional<QString> code;
        std::optional<TunnelCredentials> credentials;
    };
    const QString cn = QStringLiteral("dev-1");
    const Case cases[] = {
        { "code", "remote 10.0.0.1 1194\nauth-user-pass\n", QStringLiteral("482913"),
            TunnelCredentials(cn, QStringLiteral("482913")) },
        { "no code", "remote 10.0.0.1 1194\nauth-user-pass\n", std::nullopt, TunnelCredentials(cn, std::nullopt) },
        { "certificate only", "remote 10.0.0.1 1194\n", QStringLiteral("482913"), std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one tunnel and connect again without a disconnect between them. Clearing
        // the list makes the size check below count this case's start alone. The list is reached
        // through locked(), since the runtime writes to it too.
        tunnel.locked([&] { tunnel.starts.clear(); });
        const ProfileRecord profile = writeProfile(c.text);
        ASSERT_TRUE(runtime->connect(profile, c.code));
        const auto starts = tunnel.locked([&] { return tunnel.starts; });
        ASSERT_EQ(starts.size(), 1);
        EXPECT_EQ(starts[0].credentials, c.credentials);
        EXPECT_EQ(starts[0].serverAddress, QStringLiteral("10.0.0.1"));
        EXPECT_EQ(starts[0].configuration.profilePath, profile.path);
        EXPECT_EQ(starts[0].configuration.logPath, Profiles::logURL(profile));
        EXPECT_EQ(starts[0].configuration.commonName, cn);
        EXPECT_TRUE(runtime->session().isConnecting());
        // A successful connect also saves the profile as the selection, by its file name and not
        // its path.
        EXPECT_EQ(Profiles::loadSelection()->profile, QStringLiteral("dev-1.ovpn"));
    }
}

TEST_F(VPNRuntimeTest, connectWithoutProfileFile_throwsConfigMissing_andOvertakesOlderDisconnects)
{
    // This token is taken before the connect. A connect moves the token on even when it then
    // fails, so completing the older disconnect must return false.
    const std::uint64_t older = runtime->prepareDisconnect();
    ProfileRecord profile = writeProfile();
    profile.path += QStringLiteral(".gone");
    const auto result = runtime->connect(profile, std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, ConnectError::Code::configMissing);
    EXPECT_EQ(result.error().description(), QStringLiteral("The configuration file for this profile is missing."));
    EXPECT_FALSE(runtime->completeDisconnect(older, true));
    // The missing file is found before anything is announced. There is neither a connecting nor a
    // disconnected event to deliver, unlike the later failures in the next test.
    settle();
    EXPECT_TRUE(statuses.empty());
}

TEST_F(VPNRuntimeTest, failures_reportDisconnectedAndTheirText)
{
    struct Case
    {
        const char* name;
        SystemExtensionInstaller::Result activation;
        std::expected<void, NETunnelManager::TunnelError> start;
        ConnectError error;
        // The notifier is not cleared between cases, so each list holds everything sent so far.
        // The fourth case repeats the third's list, which means that it added nothing.
        QStringList errors; // notifications
    };
    using Install = SystemExtensionInstaller::InstallError;
    const NETunnelManager::TunnelError refused { NETunnelManager::TunnelError::Code::startFailed, "no session" };
    // The installer's own detail, here "unit missing", is put into the text between the
    // parentheses.
    const QString installFailed = QStringLiteral(
        "The Zarvo tunnel service could not be started (unit missing). Reinstall the zarvo-client package, then "
        "connect again.");
    const std::vector<Case> cases {
        { "needs approval", std::unexpected(Install { Install::Code::needsUserApproval, {} }), {},
            { ConnectError::Code::systemExtensionNeedsApproval, std::nullopt }, {} },
        { "activation failed", std::unexpected(Install { Install::Code::failed, "unit missing" }), {},
            { ConnectError::Code::helperUnavailable, installFailed }, { installFailed } },
        { "start failed", {}, std::unexpected(refused),
            { ConnectError::Code::helperUnavailable, "Could not start the tunnel: no session" },
            { installFailed, "Could not start the tunnel: no session" } },
        // Said by the power button alone: no notification.
        { "tunnel service not installed",
            std::unexpected(Install { Install::Code::notInstalled, "the tunnel service is not installed" }), {},
            { ConnectError::Code::tunnelServiceMissing, std::nullopt },
            { installFailed, "Could not start the tunnel: no session" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        statuses.clear();
        // Both results are set for every case, as the tunnel keeps those of the case before. The
        // lambda holds its own copy of the activation result.
        tunnel.activation = [result = c.activation] { return result; };
        tunnel.startResult = c.start;
        const auto result = runtime->connect(writeProfile(), std::nullopt);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        settle();
        // Connecting is announced before the activation is asked for, so even an attempt that
        // fails there must be closed with disconnected, or the last status anyone heard would be
        // connecting.
        EXPECT_EQ(statuses, (Statuses { VPNRuntimeStatus::connecting, VPNRuntimeStatus::disconnected }));
        EXPECT_FALSE(runtime->session().isConnecting());
        EXPECT_EQ(store.current()->connection, QStringLiteral("DISCONNECTED"));
        EXPECT_EQ(messages(Severity::error), c.errors);
    }
}

// A connect overtaken by a newer one while it waits for the activation changes nothing when it resumes,
// whether its activation then succeeds or fails.
TEST_F(VPNRuntimeTest, staleAttempt_overtakenByANewerConnect_changesNothing)
{
    struct Case
    {
        const char* name;
        SystemExtensionInstaller::Result firstActivation;
    };
    using Install = SystemExtensionInstaller::InstallError;
    const Case cases[] = {
        { "activation succeeds late", {} },
        { "activation fails late", std::unexpected(Install { Install::Code::failed, "timed out" }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tunnel.locked([&] { tunnel.starts.clear(); });
        statuses.clear();
        // The first activation blocks on this promise until the test releases it, which holds the
        // older connect at a known point while the newer one runs to its end.
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        // The lambda stays in tunnel.activation after this iteration, so it shares ownership of
        // the counter and copies the shared_future instead of referring to locals.
        auto calls = std::make_shared<std::atomic<int>>(0);
        tunnel.activation = [calls, released, first = c.firstActivation]() -> SystemExtensionInstaller::Result {
            // fetch_add returns the value before the addition: the first caller sees 0 and waits,
            // and the second sees 1 and succeeds at once.
            if (calls->fetch_add(1) == 0) {
                released.wait();
                return first;
            }
            return {};
        };
        const ProfileRecord profile = writeProfile();
        std::expected<void, ConnectError> olderResult;
        std::thread older([&] { olderResult = runtime->connect(profile, std::nullopt); });
        // The older attempt must have entered its activation before the newer one starts.
        // Otherwise the connect on this thread could be the first caller and wait for a release
        // that comes only after it returns.
        while (calls->load() < 1)
            std::this_thread::yield();

        ASSERT_TRUE(runtime->connect(profile, std::nullopt));
        release.set_value();
        // Joining also makes olderResult readable here, as the other thread writes it.
        older.join();

        // An overtaken attempt reports success although it started nothing, and does so even when
        // its own activation failed: the outcome now belongs to the newer connect.
        EXPECT_TRUE(olderResult);
        EXPECT_EQ(tunnel.locked([&] { return tunnel.starts.size(); }), 1);
        settle();
        // One connecting comes from each attempt. A disconnected from the older one would tell
        // listeners that the newer attempt had ended.
        EXPECT_EQ(statuses, (Statuses { VPNRuntimeStatus::connecting, VPNRuntimeStatus::connecting }));
        EXPECT_TRUE(runtime->session().isConnecting());
        EXPECT_EQ(store.current()->connection, QStringLiteral("CONNECTING")); // the newer watcher still runs
        EXPECT_TRUE(messages(Severity::error).isEmpty());
    }
}

// Two conditions must hold for a disconnect to complete: no later token has been taken, and the
// tunnel really stopped. Each is broken alone before both are met.
TEST_F(VPNRuntimeTest, completeDisconnect_marksTheLogOnlyWhenItsTokenIsCurrentAndTheTunnelStopped)
{
    ASSERT_TRUE(runtime->connect(writeProfile(), std::nullopt));
    runtime->tunnelStatusChanged(NEVPNStatus::connected);

    // The token is current here, but the tunnel refuses to stop, so the session stays connected.
    tunnel.stopResult = false;
    const std::uint64_t timedOut = runtime->prepareDisconnect();
    EXPECT_FALSE(runtime->completeDisconnect(timedOut, true));
    EXPECT_TRUE(runtime->session().isConnected());
    // Neither the connect nor the failed stop writes to the log, so the file does not exist until
    // the termination line below creates it.
    EXPECT_FALSE(QFile::exists(runtime->session().logPath));

    tunnel.stopResult = true;
    // Taking a second token overtakes the first, so only the later one can complete.
    const std::uint64_t overtaken = runtime->prepareDisconnect();
    const std::uint64_t current = runtime->prepareDisconnect();
    EXPECT_FALSE(runtime->completeDisconnect(overtaken, false));
    EXPECT_FALSE(QFile::exists(runtime->session().logPath));
    EXPECT_TRUE(runtime->completeDisconnect(current, false));
    EXPECT_TRUE(lastLogLine().endsWith(QLatin1String(" Connection terminated."))) << lastLogLine().toStdString();
    EXPECT_EQ(runtime->session().phase, VPNPhase::idle);
    EXPECT_FALSE(runtime->session().isConnected());
    settle();
    // Three completions were tried and only the last announces anything. The pushed connected
    // status marked the session without a status event of its own, so no connected stands between
    // these two.
    EXPECT_EQ(statuses, (Statuses { VPNRuntimeStatus::connecting, VPNRuntimeStatus::disconnected }));
}

// The pushed status is enough to mark the session, even with no connect before it.
TEST_F(VPNRuntimeTest, thePushedStatus_marksTheSession_andEachChangeGoesOutAsAnEvent)
{
    runtime->tunnelStatusChanged(NEVPNStatus::connected);
    EXPECT_TRUE(runtime->session().isConnected());
    runtime->tunnelStatusChanged(NEVPNStatus::connected);
    runtime->tunnelStatusChanged(NEVPNStatus::disconnected);
    EXPECT_EQ(runtime->session().phase, VPNPhase::idle);
    settle();
    // Three pushes give two events, because the repeated connected changes nothing in the session.
    ASSERT_EQ(sessions.size(), 2);
    EXPECT_EQ(sessions[0].phase, VPNPhase::connected);
    EXPECT_EQ(sessions[1], runtime->session());
}

TEST_F(VPNRuntimeTest, forceDisconnect_reportsDisconnectedOnlyWhenTheTunnelStopped)
{
    std::atomic<int> resets = 0;
    runtime.reset();
    runtime
        = std::make_unique<VPNRuntime>(tunnel, ConnectionHooks { .networkReset = [&] { ++resets; } }, store, notifier);
    ASSERT_TRUE(runtime->connect(writeProfile(), std::nullopt));
    runtime->tunnelStatusChanged(NEVPNStatus::connected);

    tunnel.stopResult = false;
    runtime->forceDisconnect();
    settle();
    // A failed stop must not announce disconnected while the tunnel still runs. The person hears
    // of it through an error notification instead.
    EXPECT_EQ(statuses, Statuses { VPNRuntimeStatus::connecting });
    EXPECT_TRUE(runtime->session().isConnected());
    EXPECT_EQ(messages(Severity::error),
        QStringList { QStringLiteral("The VPN connection could not be stopped. Please try again.") });

    tunnel.stopResult = true;
    runtime->forceDisconnect();
    settle();
    EXPECT_EQ(statuses, (Statuses { VPNRuntimeStatus::connecting, VPNRuntimeStatus::disconnected }));
    EXPECT_FALSE(runtime->session().isConnected());
    EXPECT_TRUE(lastLogLine().endsWith(QLatin1String(" Connection terminated.")));
    // The network reset runs on each forced disconnect, including the first one, whose stop
    // failed.
    EXPECT_EQ(resets.load(), 2);
}

// The hook follows a disconnect that went through. It stays silent when the tunnel did not stop
// and when a later token had overtaken the call.
TEST_F(VPNRuntimeTest, anEndedSession_runsTheSessionEndedHook_anOvertakenOrUnstoppedOneDoesNot)
{
    std::atomic<int> ended = 0;
    ConnectionHooks hooks;
    hooks.sessionEnded = [&] { ++ended; };
    runtime.reset();
    runtime = std::make_unique<VPNRuntime>(tunnel, hooks, store, notifier);
    ASSERT_TRUE(runtime->connect(writeProfile(), std::nullopt));

    tunnel.stopResult = false;
    EXPECT_FALSE(runtime->completeDisconnect(runtime->prepareDisconnect(), true));
    EXPECT_EQ(ended.load(), 0);
    tunnel.stopResult = true;
    const std::uint64_t overtaken = runtime->prepareDisconnect();
    const std::uint64_t current = runtime->prepareDisconnect();
    EXPECT_FALSE(runtime->completeDisconnect(overtaken, true));
    EXPECT_EQ(ended.load(), 0);
    EXPECT_TRUE(runtime->completeDisconnect(current, true));
    EXPECT_EQ(ended.load(), 1);

    // The session has already ended here, yet a forced disconnect whose stop succeeds runs the
    // hook again, so the count goes from 1 to 2. A hook must bear being called more than once.
    runtime->forceDisconnect();
    settle();
    EXPECT_EQ(ended.load(), 2);
}

TEST_F(VPNRuntimeTest, watcher_connectedLine_notifiesOnce_andPostsConnectedEachTime)
{
    ASSERT_NO_FATAL_FAILURE(connectAndWatch());
    appendLog(QStringLiteral("Mon Dec 14 10:00:00 2026 CONNECTING"));
    appendLog(completed);
    // The CONNECTING line pushed before it does not count: the session becomes connected only with
    // the completed line.
    ASSERT_TRUE(waitUntil([&] { return std::ranges::count(statuses, VPNRuntimeStatus::connected) > 0; }));
    EXPECT_TRUE(runtime->session().isConnected());
    EXPECT_FALSE(runtime->session().isConnecting());
    EXPECT_EQ(store.current()->connection, QStringLiteral("CONNECTED"));

    appendLog(completed);
    ASSERT_TRUE(waitUntil([&] { return std::ranges::count(statuses, VPNRuntimeStatus::connected) == 2; }));
    // Two completed lines announced connected twice, but the person is told of the success only
    // once per followed session.
    EXPECT_EQ(messages(Severity::success), QStringList { QStringLiteral("Connection successful.") });
}

// openvpn's lines become the runtime's statuses where they are read: a completed session is connected, a refused
// login ends in disconnected (once as the attempt is given up, once as the tunnel stops), and a line that is no
// turn of the tunnel's announces nothing.
TEST_F(VPNRuntimeTest, watcher_announcesTheStatusEachTunnelLogLineMeans)
{
    // Statuses come from whole known messages, not from words found in a line: CONNECTED-ish and
    // ERROR-ish match nothing. The SIGTERM line is openvpn's own, yet by itself it announces
    // nothing either.
    const struct
    {
        const char* name;
        QString line;
        Statuses announced;
    } cases[] = {
        { "session completed", completed, { VPNRuntimeStatus::connected } },
        { "login refused", QStringLiteral("Mon Dec 14 10:00:01 2026 AUTH: Received control message: AUTH_FAILED"),
            { VPNRuntimeStatus::disconnected, VPNRuntimeStatus::disconnected } },
        { "the tunnel ends", QStringLiteral("Mon Dec 14 10:00:01 2026 SIGTERM[hard,] received, process exiting"), {} },
        { "a line openvpn never wrote", QStringLiteral("Mon Dec 14 10:00:01 2026 CONNECTED-ish and ERROR-ish"), {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeRuntime();
        QFile::remove(Profiles::logURL(writeProfile())); // the line alone, not the cases before it
        ASSERT_NO_FATAL_FAILURE(connectAndWatch());
        // The connecting event from the connect may still be queued. It has to be delivered before
        // the list is cleared, or it would turn up among the statuses of the line under test.
        settle();
        statuses.clear();
        appendLog(c.line);
        settle();
        EXPECT_EQ(statuses, c.announced);
    }
}

// Lines of a tunnel no one follows (before a connect, after a disconnect) change nothing.
TEST_F(VPNRuntimeTest, watcher_linesOutsideAFollowedSession_areIgnored)
{
    // No watcher runs before the first connect, so this line is dropped, and it is not kept to be
    // acted on later either. The line after stopLogWatcher() meets the same fate.
    runtime->tunnelLogLine(completed);
    ASSERT_NO_FATAL_FAILURE(connectAndWatch());
    runtime->stopLogWatcher();
    runtime->tunnelLogLine(completed);
    settle();
    EXPECT_EQ(std::ranges::count(statuses, VPNRuntimeStatus::connected), 0);
    EXPECT_TRUE(messages(Severity::success).isEmpty());
}

TEST_F(VPNRuntimeTest, watcher_tenthUnreachableTick_warnsOnceAndDisconnects)
{
    ASSERT_NO_FATAL_FAILURE(connectAndWatch());
    for (int tick = 1; tick <= 9; ++tick)
        appendLog(unreachableTick);
    // Nine ticks are only counted. Waiting for the counter proves that all were read before the
    // test checks that no warning went out and the tunnel was not stopped.
    ASSERT_TRUE(waitUntil([&] { return runtime->unreachableTicks() == 9; }));
    EXPECT_TRUE(messages(Severity::warning).isEmpty());
    EXPECT_EQ(tunnel.locked([&] { return tunnel.stops; }), 0);

    appendLog(unreachableTick);
    ASSERT_TRUE(waitUntil([&] { return std::ranges::count(statuses, VPNRuntimeStatus::disconnected) > 0; }));
    EXPECT_EQ(messages(Severity::warning),
        QStringList { QStringLiteral(
            "Impossible to create the VPN connection. Probably the server is turned off or does not exist.") });
    // Giving up sets the count back to zero, so the next attempt has its full ten ticks again.
    EXPECT_EQ(runtime->unreachableTicks(), 0);
    EXPECT_FALSE(runtime->session().isConnecting());
    // The runtime stops the tunnel itself, and does so once.
    EXPECT_EQ(tunnel.locked([&] { return tunnel.stops; }), 1);
}

// A tunnel that was up and is reasserting is openvpn's to bring back: what would end an attempt that never came up
// (an unreachable gateway, a transport's TLS error, restarts counted to their limit, unreachable ticks) leaves it
// running, whether the reasserting status comes before the restart's lines or after them. An attempt that never came
// up still gives up on the same lines.
TEST_F(VPNRuntimeTest, watcher_aTunnelComingBackByItself_isNotGivenUpOnTheNetwork)
{
    const QString stamp = QStringLiteral("Mon Dec 14 10:00:02 2026 ");
    const QStringList refused { stamp + QStringLiteral("TLS Error: Connection refused"),
        stamp + QStringLiteral("Restart pause, 5 second(s)") };
    // The TLS error is acted on when a later line that decides nothing is the one read.
    const QStringList tlsError { stamp + QStringLiteral("TLS Error: Connection refused"),
        stamp + QStringLiteral("Recursive routing detected, packet dropped") };
    QStringList restarts;
    // Each round is a RECONNECTING line and its pause, so five rounds make ten lines. That is
    // enough to end an attempt that never came up, as the last case shows.
    for (int restart = 0; restart < 5; ++restart)
        restarts << stamp + QStringLiteral("RECONNECTING") << stamp + QStringLiteral("Restart pause, 5 second(s)");
    enum class Came {
        never,
        upThenReasserting, // the status first, then the restart's lines
        upThenLines, // the restart's lines while still connected, then the status
    };
    struct Case
    {
        const char* name;
        QStringList lines;
        Came came;
        // How often the runtime may stop the tunnel by itself: 0 where the tunnel had been up, 1
        // where it never was.
        int stops;
    };
    // The same line lists appear with and without an earlier connection, so the difference in
    // stops comes from the session's past alone. The twelve ticks are more than the ten that end a
    // fresh attempt.
    const Case cases[] = {
        { "refused while recovering", refused, Came::upThenReasserting, 0 },
        { "refused before the reasserting status", refused, Came::upThenLines, 0 },
        { "TLS error while recovering", tlsError, Came::upThenReasserting, 0 },
        { "TLS error before the reasserting status", tlsError, Came::upThenLines, 0 },
        { "restarts while recovering", restarts, Came::upThenReasserting, 0 },
        { "restarts before the reasserting status", restarts, Came::upThenLines, 0 },
        { "ticks while recovering", QStringList(12, unreachableTick), Came::upThenReasserting, 0 },
        { "refused before it came up", refused, Came::never, 1 },
        { "TLS error before it came up", tlsError, Came::never, 1 },
        { "restarts before it came up", restarts, Came::never, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeRuntime();
        // Reset after the previous case's runtime is gone and before the new connect, so only
        // stops made in this case count.
        tunnel.locked([&] { tunnel.stops = 0; });
        ASSERT_NO_FATAL_FAILURE(connectAndWatch());
        if (c.came != Came::never) {
            // A tunnel coming up is seen twice, as a log line and as a pushed status. Both are
            // given here, so the session has really been up before the trouble starts.
            appendLog(completed);
            runtime->tunnelStatusChanged(NEVPNStatus::connected);
        }
        if (c.came == Came::upThenReasserting)
            runtime->tunnelStatusChanged(NEVPNStatus::reasserting);
        for (const QString& line : c.lines)
            appendLog(line);
        // In this order the restart's lines are read while the session still counts as connected,
        // so the runtime cannot rely on having seen reasserting first.
        if (c.came == Came::upThenLines)
            runtime->tunnelStatusChanged(NEVPNStatus::reasserting);
        settle();
        EXPECT_EQ(tunnel.locked([&] { return tunnel.stops; }), c.stops);
        if (c.came != Came::never) {
            // Back: the next drop counts its restarts afresh.
            runtime->tunnelStatusChanged(NEVPNStatus::connected);
            appendLog(completed);
            settle();
            EXPECT_TRUE(runtime->session().isConnected());
        }
    }
}

TEST_F(VPNRuntimeTest, watcher_startsAfterTheLastTermination_andActsOnlyOnNewLines)
{
    // The completed session before the cut neither counts as connected nor is acted on.
    ASSERT_NO_FATAL_FAILURE(connectAndWatch(
        { completed, QStringLiteral("Mon Dec 14 10:00:02 2026 Connection terminated."), unreachableTick }));
    // The old tick stands after the cut, so it belongs to the current part of the log, but it was
    // there before the connect and is not counted. The one pushed next makes the count 1, not 2.
    EXPECT_EQ(runtime->unreachableTicks(), 0);
    appendLog(unreachableTick);
    ASSERT_TRUE(waitUntil([&] { return runtime->unreachableTicks() == 1; }));
    EXPECT_EQ(std::ranges::count(statuses, VPNRuntimeStatus::connected), 0);
    EXPECT_TRUE(messages(Severity::success).isEmpty());
}

// The person's copy of the log follows the pushed lines; a tunnel adopted at launch brings the service's copy, which
// holds what was logged while no client ran.
TEST_F(VPNRuntimeTest, pushedLines_keepThePersonsCopy_andAnAdoptedTunnelTakesTheServicesCopy)
{
    ASSERT_NO_FATAL_FAILURE(connectAndWatch());
    appendLog(completed);
    // The pushed line is stored with a newline, which gives the empty last element here. The
    // session's tail holds the line without it.
    EXPECT_EQ(Files::lastLines(runtime->session().logPath, 2), (QStringList { completed, QString() }));
    EXPECT_EQ(runtime->session().logTail, QStringList { completed });

    const ProfileRecord profile = writeProfile();
    // reconcileOnLaunch() is given no profile, so the saved selection has to be in place before it
    // runs.
    Profiles::writeSelection(Profiles::Selection { profile.email, profile.companyid, profile.licenseid,
        profile.commonname, profile.profile, profile.profileType });
    const QString later = QStringLiteral("Mon Dec 14 10:05:00 2026 Initialization Sequence Completed");
    // The service holds one line more than the client's file, as if it had been logged while no
    // client ran.
    tunnel.locked([&] {
        tunnel.serviceStatus = NEVPNStatus::connected;
        tunnel.serviceLog = (completed + QLatin1Char('\n') + later + QLatin1Char('\n')).toUtf8();
    });
    makeRuntime();
    runtime->reconcileOnLaunch();
    EXPECT_TRUE(runtime->session().isConnected());
    // Two lines, not three: the service's copy replaces the client's file. Appending it would have
    // repeated the completed line that both hold.
    EXPECT_EQ(Files::lastLines(Profiles::logURL(profile), 3), (QStringList { completed, later, QString() }));
    EXPECT_EQ(runtime->session().logTail, (QStringList { completed, later }));
}

// The session carries the log's newest lines to the window: those the file held when the tunnel was taken up, then
// each pushed line, in an event of its own, no more than the session keeps.
TEST_F(VPNRuntimeTest, theSessionCarriesTheNewestLogLines_bounded)
{
    QStringList earlier;
    for (int number = 1; number <= 30; ++number)
        earlier.append(QStringLiteral("earlier %1").arg(number));
    ASSERT_NO_FATAL_FAILURE(connectAndWatch(earlier));
    EXPECT_EQ(runtime->session().logTail, earlier);

    QStringList all = earlier;
    // As many lines are pushed as the tail can hold, so by the end all thirty earlier ones have
    // been pushed out and the newest are exactly the pushed ones.
    for (int number = 1; number <= VPNSession::logTailLimit; ++number) {
        const QString line = QStringLiteral("pushed %1").arg(number);
        all.append(line);
        appendLog(line);
    }
    const QStringList newest = all.last(VPNSession::logTailLimit);
    EXPECT_EQ(runtime->session().logTail, newest);
    settle();
    ASSERT_FALSE(sessions.isEmpty());
    EXPECT_EQ(sessions.last().logTail, newest);
    // One event whose tail ends in this line means that lines are neither gathered into one event
    // nor sent twice. The list's endsWith compares whole elements, so "pushed 17" does not match.
    EXPECT_EQ(std::ranges::count_if(sessions,
                  [](const VPNSession& session) { return session.logTail.endsWith(QStringLiteral("pushed 7")); }),
        1);
}

// Stopping the watcher turns a live state into DISCONNECTED but leaves an error as it stands, so
// that the reason for a failed connection is not wiped out by the clean-up after it.
TEST_F(VPNRuntimeTest, stopLogWatcher_keepsErrorsVisible)
{
    struct Case
    {
        const char* connection;
        const char* after;
    };
    const Case cases[] = { { "ERROR-ASSERTION", "ERROR-ASSERTION" }, { "INVALID", "INVALID" }, { "error", "error" },
        { "CONNECTED", "DISCONNECTED" }, { "CONNECTING", "DISCONNECTED" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connection);
        store.setCurrent(
            VPNStatusRecord { "p", "e", "c", "l", QString::fromLatin1(c.connection), QStringLiteral("x") });
        runtime->stopLogWatcher();
        EXPECT_EQ(store.current()->connection, QString::fromLatin1(c.after));
        // The issue text is kept with an error and dropped with DISCONNECTED. The QByteArray makes
        // this a comparison of texts; two plain char pointers would be compared by address.
        EXPECT_EQ(store.current()->issueMessage.has_value(), QByteArray(c.after) != "DISCONNECTED");
    }
}

TEST_F(VPNRuntimeTest, applyEffects_withAnOvertakenWatcherToken_doesNothing)
{
    runtime->startLogWatcher(processRoot() + QStringLiteral("/absent.log"));
    // Were it applied, this effect would touch all three things checked below: a status event, an
    // error notification and a stop of the tunnel.
    const LogClassification kill { "ERROR", "x", "kill_and_disconnect", std::nullopt, Severity::error, "gone" };
    runtime->stopLogWatcher();
    // The 1 is meant as the token of the watcher started above. Stopping that watcher has
    // overtaken it, so the late effect must be dropped.
    runtime->applyEffects(kill, 1);
    settle();
    EXPECT_TRUE(statuses.empty());
    EXPECT_TRUE(messages(Severity::error).isEmpty());
    EXPECT_EQ(tunnel.locked([&] { return tunnel.stops; }), 0);
}

// The service's totals run from the tunnel's start: a monitor started on a running tunnel (a relaunch) shows
// them at once, and every pushed total goes out as it is.
TEST_F(VPNRuntimeTest, trafficMonitor_showsTheTunnelsTotalsAsPushed)
{
    // The first number is what was received and the second what was sent. This count comes before
    // the monitor starts, so no event goes out yet, but the runtime keeps it and shows it at the
    // start.
    runtime->tunnelTrafficCounted(1000, 200);
    runtime->startTrafficMonitor();
    settle();
    ASSERT_EQ(traffic.size(), 1);
    EXPECT_EQ(traffic.last().totalDownload, 1000);
    EXPECT_EQ(traffic.last().totalUpload, 200);

    runtime->tunnelTrafficCounted(1500, 260);
    settle();
    // The second sample is 1500, the pushed total itself, not 1000 and 1500 added up.
    ASSERT_EQ(traffic.size(), 2);
    EXPECT_EQ(traffic.last().totalDownload, 1500);
    EXPECT_EQ(runtime->session().bytesReceived, 1500);
    EXPECT_EQ(runtime->session().bytesSent, 260);

    // A completed disconnect resets the totals and stops the counting.
    EXPECT_TRUE(runtime->completeDisconnect(runtime->prepareDisconnect(), true));
    EXPECT_EQ(runtime->session().bytesReceived, 0);
    runtime->tunnelTrafficCounted(1600, 300);
    settle();
    // The count pushed after the disconnect neither adds an event to the two already seen nor
    // brings the session's totals back.
    EXPECT_EQ(traffic.size(), 2);
    EXPECT_EQ(runtime->session().bytesReceived, 0);
}

TEST_F(VPNRuntimeTest, theServiceGoingAway_endsAnUpOrComingSession_andSaysWhatToDo)
{
    struct Case
    {
        const char* name;
        // The connecting case has no pushed status, so its session is lost while the attempt is
        // still under way.
        std::optional<NEVPNStatus> pushed; // none: only the connect
        bool connect;
        bool ends;
    };
    const Case cases[] = {
        { "connected", NEVPNStatus::connected, true, true },
        { "connecting", std::nullopt, true, true },
        { "idle", std::nullopt, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeRuntime();
        // The fixture's list keeps only the status. This one keeps the whole event, as the issue
        // is checked too. It is declared before the subscription that refers to it and so outlives
        // it.
        QList<AppEvents::vpnStatus> seen;
        const auto issues = EventBus::shared().subscribe([&seen](const AppEvent& event) {
            if (const auto* status = std::get_if<AppEvents::vpnStatus>(&event))
                seen.append(*status);
        });
        if (c.connect) {
            ASSERT_TRUE(runtime->connect(writeProfile(), std::nullopt));
        }
        if (c.pushed)
            runtime->tunnelStatusChanged(*c.pushed);
        runtime->tunnelServiceLost(QStringLiteral("the tunnel service closed the connection"));
        settle();
        EXPECT_EQ(runtime->session().phase, VPNPhase::idle);
        // A lost service is announced as an error with its own issue, not as a plain disconnected.
        // An idle runtime had nothing to lose and must stay silent.
        const bool saidSo = !seen.isEmpty() && seen.last().status == VPNRuntimeStatus::error
            && seen.last().issue == VPNRuntime::serviceLostIssue;
        EXPECT_EQ(saidSo, c.ends);
        // Lines still in flight from the lost tunnel change nothing.
        runtime->tunnelLogLine(completed);
        settle();
        // The list is empty in the idle case, and last() may not be called on an empty list, so
        // that is tested first.
        EXPECT_TRUE(seen.isEmpty() || seen.last().status != VPNRuntimeStatus::connected);
    }
}

// While a new version is being installed the service's restart is the update's, which says so itself: the session
// ends without a second notice.
TEST_F(VPNRuntimeTest, theServiceGoingAwayForAnUpdate_endsTheSessionWithoutItsOwnNotice)
{
    ConnectionHooks hooks;
    // Asked when the service goes away: the answer true turns the error with its issue into a
    // plain disconnected without one.
    hooks.updateUnderWay = [] { return true; };
    runtime.reset();
    runtime = std::make_unique<VPNRuntime>(tunnel, hooks, store, notifier);
    QList<AppEvents::vpnStatus> seen;
    const auto events = EventBus::shared().subscribe([&seen](const AppEvent& event) {
        if (const auto* status = std::get_if<AppEvents::vpnStatus>(&event))
            seen.append(*status);
    });
    ASSERT_TRUE(runtime->connect(writeProfile(), std::nullopt));
    runtime->tunnelStatusChanged(NEVPNStatus::connected);
    runtime->tunnelServiceLost(QStringLiteral("the tunnel service closed the connection"));
    settle();
    EXPECT_EQ(runtime->session().phase, VPNPhase::idle);
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.last().status, VPNRuntimeStatus::disconnected);
    EXPECT_FALSE(seen.last().issue.has_value());
}

TEST_F(VPNRuntimeTest, interfaceFinder_takesTheServicesAnswer)
{
    tunnel.interface = QStringLiteral("tun7");
    ASSERT_TRUE(runtime->connect(writeProfile(), std::nullopt));
    // The interface may become known only after connect has returned, so the session is polled
    // instead of checked once.
    ASSERT_TRUE(waitUntil([&] { return runtime->session().interfaceName == QStringLiteral("tun7"); }));
}

TEST_F(VPNRuntimeTest, reconcile_readoptsOnlyARunningTunnelWhoseLogShowsACompletedSession)
{
    struct Case
    {
        const char* name;
        NEVPNStatus service;
        QStringList log;
        bool readopted;
    };
    // Both conditions are needed. The second case has a running tunnel, but its log shows a
    // termination after the completed session; the third has a good log, but no running tunnel.
    const Case cases[] = {
        { "running, completed", NEVPNStatus::connected, { completed }, true },
        { "running, completed then ended", NEVPNStatus::connected,
            { completed, QStringLiteral("Mon Dec 14 10:00:09 2026 Connection terminated.") }, false },
        { "not running", NEVPNStatus::disconnected, { completed }, false },
    };
    const ProfileRecord profile = writeProfile();
    Profiles::writeSelection(Profiles::Selection { profile.email, profile.companyid, profile.licenseid,
        profile.commonname, profile.profile, profile.profileType });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is rewritten for each case before the new runtime looks at it, since lines left
        // from the case before would change which session comes last in the log.
        QFile::remove(Profiles::logURL(profile));
        for (const QString& line : c.log)
            Files::appendLine(line, Profiles::logURL(profile));
        statuses.clear();
        makeRuntime();
        tunnel.locked([&] { tunnel.serviceStatus = c.service; });
        runtime->reconcileOnLaunch();
        settle();
        EXPECT_EQ(runtime->session().isConnected(), c.readopted);
        // Taking up a running tunnel announces connected once, although no line or status was
        // pushed. A tunnel that is not taken up announces nothing, not even disconnected.
        EXPECT_EQ(statuses, c.readopted ? Statuses { VPNRuntimeStatus::connected } : Statuses {});
        runtime->prepareDisconnect();
    }
}

// The answer without a connection is an entry and not an empty result, so a caller cannot take a
// filled result as proof of a connection.
TEST_F(VPNRuntimeTest, connectionData_whenNotConnected_isOneErrorEntry)
{
    EXPECT_EQ(runtime->connectionData(),
        (ConnectionData { { QStringLiteral("error"), QStringLiteral("Client is not connected to the VPN.") } }));
}

} // namespace
} // namespace zarvo::test
