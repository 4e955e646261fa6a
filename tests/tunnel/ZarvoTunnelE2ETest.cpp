#include "FixtureProcess.h"
#include "ForgedICMP.h"
#include "TestSupport.h"
#include "TunnelServiceHarness.h"
#include "ZarvoClient/Backend/Connection/NETunnelManager.h"
#include "ZarvoClient/Backend/Connection/OpenVPNCapability.h"
#include "ZarvoClient/Backend/Connection/VPNClassifier.h"
#include "ZarvoTunnelKit/TunnelEventLog.h"
#include "ZarvoTunnelProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

namespace zarvo::test {
namespace {

const QString clientUser = QStringLiteral("zarvo-test-client");
const QString oneTimeCode = QStringLiteral("pw-4c91e2");

// The tunnel's openvpn in the client namespace: the one that takes its credentials over the management socket.
std::optional<pid_t> tunnelOpenVPN(const NetnsTunnelHarness& harness)
{
    const auto pids = runTool(
        NetnsPair::ipTool(), { QStringLiteral("netns"), QStringLiteral("pids"), harness.netns().clientNamespace() });
    if (!pids)
        return std::nullopt;
    for (const QByteArray& pid : pids->split('\n')) {
        const QByteArray commandLine
            = readFixtureFile(QStringLiteral("/proc/%1/cmdline").arg(QString::fromLatin1(pid.trimmed())));
        if (commandLine.contains("--management-query-passwords"))
            return static_cast<pid_t>(pid.trimmed().toInt());
    }
    return std::nullopt;
}

struct StatusSeen
{
    NEVPNStatus status;
    QString reason;
};

// ZarvoTunnel runs in the client namespace of a fresh harness; the test drives it as the client does,
// through NETunnelManager, and reads the tunnel log the service writes into the user's data root.
class ZarvoTunnelE2E : public ::testing::Test
{
protected:
    void SetUp() override { ZARVO_SKIP_UNLESS_ROOT("runs ZarvoTunnel and openvpn in network namespaces"); }

    // `serverLines` go into the openvpn server's configuration; the service loads the provider from `openSSLModules`.
    // The rest of the server's shape comes from `options`.
    void start(bool withServer = true, const QStringList& serverLines = {},
        const QString& openSSLModules = QStringLiteral(ZARVO_TEST_OPENSSL_MODULES))
    {
        options.startServer = withServer;
        options.openSSLModules = openSSLModules;
        options.server.username = clientUser;
        options.server.password = oneTimeCode;
        options.server.extraLines = serverLines;
        auto started = TunnelServiceHarness::start(processRoot(), options);
        ASSERT_TRUE(started) << started.error().toStdString();
        harness = std::move(started->harness);
        service = std::move(started->service);
        dataRoot = service->dataRootFor(0);
        ASSERT_TRUE(QDir().mkpath(dataRoot + QStringLiteral("/profiles")));
        ASSERT_TRUE(QDir().mkpath(dataRoot + QStringLiteral("/logs")));
        manager = std::make_unique<NETunnelManager>(TunnelProviderManager(service->socketPath()));
        manager->setSettlePause(10ms);
    }

    void writeProfile(const QByteArray& text)
    {
        QFile file(profilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size());
    }

    QString profilePath() const { return dataRoot + QStringLiteral("/profiles/test.ovpn"); }
    QString logPath() const { return dataRoot + QStringLiteral("/logs/test.log"); }

    TunnelConfiguration configuration() const
    {
        return TunnelConfiguration { profilePath(), logPath(), QStringLiteral("user@example.com"), QStringLiteral("c1"),
            QStringLiteral("l1"), clientUser, QStringLiteral("test.ovpn"), false };
    }

    std::expected<void, NETunnelManager::TunnelError> startTunnel(const QString& code = oneTimeCode)
    {
        return manager->start(configuration(), TunnelCredentials(clientUser, code), QStringLiteral("198.18.0.1"));
    }

    // The log as the service keeps and serves it, and its lines without their time stamps.
    QStringList rawLog() const
    {
        return QString::fromUtf8(manager->tunnelLog().value_or(QByteArray()))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList logLines() const
    {
        QStringList lines;
        for (const QString& line : rawLog())
            lines.append(line.section(QLatin1Char(' '), 5));
        return lines;
    }
    bool logContains(const QString& line) const { return logLines().contains(line); }

    LogClassification classify(const QStringList& lines) const
    {
        const AttemptFacts state;
        return VPNClassifier::classify(lines, state);
    }

    static std::string describe(const std::expected<void, NETunnelManager::TunnelError>& result)
    {
        return result ? std::string() : result.error().description().toStdString();
    }

    std::string diagnostics() const
    {
        return ("tunnel log:\n" + logLines().join(QLatin1Char('\n')) + "\nservice:\n"
            + QString::fromUtf8(readFixtureFile(service->logPath())).right(4000))
            .toStdString();
    }

    // A harness with a server (and, when asked, an off-path host), the tunnel connected on a profile with
    // `profileLines`, and every status the link pushes from the start in `seen`.
    void connectRecordingStatuses(
        bool withOffPathHost = false, const QStringList& profileLines = {}, const QStringList& serverLines = {})
    {
        ASSERT_NO_FATAL_FAILURE(start(true, serverLines));
        if (withOffPathHost) {
            const auto added = harness->netns().addOffPathHost();
            ASSERT_TRUE(added) << added.error().toStdString();
        }
        ASSERT_NO_FATAL_FAILURE(startRecordingTunnel(profileLines));
        ASSERT_TRUE(waitUntil([&] { return lastSeen(NEVPNStatus::connected); }, 30s)) << diagnostics();
    }

    // Starts the tunnel on the harness's profile with `profileLines`, every status from the start in `seen`.
    void startRecordingTunnel(const QStringList& profileLines = {})
    {
        ClientProfileOptions profile;
        profile.extraLines = profileLines;
        ASSERT_NO_FATAL_FAILURE(writeProfile(harness->clientProfile(profile)));
        QObject::connect(manager.get(), &NETunnelManager::statusChanged, manager.get(),
            [this](NEVPNStatus status, const QString& reason) {
                seen.append({ status, reason });
            });
        manager->primeStatusUpdates();
        ASSERT_TRUE(startTunnel()) << diagnostics();
    }

    // No status since `from` said the tunnel was down for good.
    bool neverDisconnectedSince(qsizetype from) const
    {
        return std::ranges::none_of(
            seen.mid(from), [](const StatusSeen& status) { return status.status == NEVPNStatus::disconnected; });
    }

    // The statuses arrive on this thread's event loop, which the waits run.
    bool lastSeen(NEVPNStatus status) const { return !seen.isEmpty() && seen.last().status == status; }

    bool pingsThroughTheTunnel() const
    {
        return harness
            ->runInClient(QStringLiteral("/usr/bin/ping"),
                { QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-W"), QStringLiteral("1"),
                    QString::fromLatin1(OpenVPNTestServer::tunnelAddress) })
            .has_value();
    }

    // Connections completed so far: each restart that came back adds one to the first.
    qsizetype completions() const { return logLines().count(QStringLiteral("Initialization Sequence Completed")); }
    qsizetype serviceLogCount(const QByteArray& text) const { return readFixtureFile(service->logPath()).count(text); }

    QList<StatusSeen> seen; // declared first: outlives the manager that appends to it
    TunnelServiceHarness::Options options; // the server's shape and the service's, for start()
    std::unique_ptr<NetnsTunnelHarness> harness;
    std::unique_ptr<ZarvoTunnelProcess> service;
    std::unique_ptr<NETunnelManager> manager;
    QString dataRoot;
};

TEST_F(ZarvoTunnelE2E, connects_answersProviderMessages_andStops)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(writeProfile(harness->clientProfile()));
    QList<NEVPNStatus> statuses;
    // Pushes come on the link's thread; the manager's own thread takes them here.
    QObject::connect(manager.get(), &NETunnelManager::statusChanged, manager.get(),
        [&](NEVPNStatus status) { statuses.append(status); });
    manager->primeStatusUpdates();
    ASSERT_TRUE(waitUntil([&] { return !statuses.isEmpty(); }));

    const auto started = startTunnel();
    ASSERT_TRUE(started) << describe(started) << diagnostics();
    ASSERT_TRUE(waitUntil([&] { return statuses.contains(NEVPNStatus::connected); })) << diagnostics();
    EXPECT_EQ(statuses,
        (QList<NEVPNStatus> {
            NEVPNStatus::invalid, NEVPNStatus::disconnected, NEVPNStatus::connecting, NEVPNStatus::connected }));
    EXPECT_EQ(manager->currentStatus(), NEVPNStatus::connected);

    const auto device = manager->interfaceName();
    ASSERT_TRUE(device.has_value());
    EXPECT_TRUE(harness->runInClient(
        QStringLiteral("/usr/sbin/ip"), { QStringLiteral("link"), QStringLiteral("show"), *device }))
        << device->toStdString();

    const auto before = manager->statistics();
    ASSERT_TRUE(before.has_value());
    ASSERT_TRUE(harness->runInClient(QStringLiteral("/usr/bin/ping"),
        { QStringLiteral("-c"), QStringLiteral("3"), QStringLiteral("-i"), QStringLiteral("0.2"), QStringLiteral("-W"),
            QStringLiteral("2"), QString::fromLatin1(OpenVPNTestServer::tunnelAddress) }));
    EXPECT_TRUE(waitUntil([&] {
        const auto now = manager->statistics();
        return now && now->bytesIn > before->bytesIn && now->bytesOut > before->bytesOut
            && now->packetsIn >= before->packetsIn + 3 && now->packetsOut >= before->packetsOut + 3;
    }));

    // Credentials reach openvpn through its management socket only, and openvpn holds the tunnel as nobody.
    auto pids = runTool(
        NetnsPair::ipTool(), { QStringLiteral("netns"), QStringLiteral("pids"), harness->netns().clientNamespace() });
    ASSERT_TRUE(pids);
    int openvpnProcesses = 0;
    for (const QByteArray& pid : pids->split('\n')) {
        const QString proc = QStringLiteral("/proc/%1/").arg(QString::fromLatin1(pid.trimmed()));
        const QByteArray commandLine = readFixtureFile(proc + QStringLiteral("cmdline"));
        EXPECT_FALSE(commandLine.contains(oneTimeCode.toUtf8())) << commandLine.toStdString();
        if (!commandLine.contains("--management-query-passwords"))
            continue;
        ++openvpnProcesses;
        const QByteArray status = readFixtureFile(proc + QStringLiteral("status"));
        EXPECT_TRUE(status.contains("\nUid:\t65534\t65534\t65534\t65534\n")) << status.toStdString();
    }
    EXPECT_EQ(openvpnProcesses, 1);

    const QStringList connectedLog = logLines();
    EXPECT_EQ(classify(rawLog()).action, QStringLiteral("connected")) << diagnostics();

    EXPECT_TRUE(manager->stopAndWait(10s));
    EXPECT_TRUE(waitUntil([&] { return statuses.size() >= 6; }));
    EXPECT_EQ(statuses.mid(4), (QList<NEVPNStatus> { NEVPNStatus::disconnecting, NEVPNStatus::disconnected }))
        << diagnostics();
    EXPECT_FALSE(harness->runInClient(
        QStringLiteral("/usr/sbin/ip"), { QStringLiteral("link"), QStringLiteral("show"), *device }));
    EXPECT_FALSE(manager->statistics().has_value());

    // The tunnel log: the event lines in order, each behind a time stamp of five words.
    const QStringList lines = logLines();
    const QStringList milestones { QStringLiteral("CONNECTING"),
        QStringLiteral("UDPv4 link remote: [AF_INET]198.18.0.1:1194"), QStringLiteral("ASSIGN_IP 198.19.0.2"),
        QStringLiteral("Initialization Sequence Completed"), QStringLiteral("Connection terminated") };
    qsizetype position = -1;
    for (const QString& milestone : milestones) {
        const qsizetype found = lines.indexOf(milestone, position + 1);
        EXPECT_GT(found, position) << milestone.toStdString() << "\n" << diagnostics();
        position = std::max(position, found);
    }
    for (const QString& line : rawLog()) {
        EXPECT_TRUE(TunnelEventLog::parseTimestamp(line.section(QLatin1Char(' '), 0, 4)).isValid())
            << line.toStdString();
        EXPECT_FALSE(line.contains(oneTimeCode)) << line.toStdString();
    }
    EXPECT_FALSE(readFixtureFile(service->logPath()).contains(oneTimeCode.toUtf8()));
    EXPECT_EQ(classify(rawLog()).status, QStringLiteral("DISCONNECTED"));
}

TEST_F(ZarvoTunnelE2E, rejectedPassword_endsDisconnectedAndClassifiesAsAuthFailure)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(writeProfile(harness->clientProfile()));
    ASSERT_TRUE(startTunnel(QStringLiteral("000000")));
    ASSERT_TRUE(waitUntil([&] { return logContains(QStringLiteral("Connection terminated")); })) << diagnostics();
    EXPECT_TRUE(logContains(QStringLiteral("AUTH_FAILED"))) << diagnostics();
    EXPECT_TRUE(waitUntil([&] { return manager->stopAndWait(1s) && isStopped(manager->currentStatus()); }));

    // What the client's log watcher sees when the failure line arrives, before the end of the session.
    const QStringList log = rawLog();
    const qsizetype failure = logLines().indexOf(QStringLiteral("auth-failure"));
    ASSERT_GE(failure, 0) << diagnostics();
    const LogClassification classification = classify(log.mid(0, failure + 1));
    EXPECT_EQ(classification.status, QStringLiteral("ERROR"));
    EXPECT_EQ(classification.issueMessage, QStringLiteral("AUTH FAILED"));
    EXPECT_EQ(classification.action, QStringLiteral("kill_and_disconnect"));
}

TEST_F(ZarvoTunnelE2E, unknownServerCertificate_classifiesAsTLSHandshakeFailure)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ClientProfileOptions options;
    options.trustOtherCa = true;
    ASSERT_NO_FATAL_FAILURE(writeProfile(harness->clientProfile(options)));
    ASSERT_TRUE(startTunnel());
    ASSERT_TRUE(waitUntil([&] { return logContains(QStringLiteral("TLS handshake failed")); })) << diagnostics();
    const LogClassification classification = classify(rawLog());
    EXPECT_EQ(classification.status, QStringLiteral("ERROR"));
    EXPECT_EQ(classification.action, QStringLiteral("kill_and_disconnect_pipe")) << diagnostics();
    EXPECT_NE(manager->currentStatus(), NEVPNStatus::connected);
    EXPECT_TRUE(manager->stopAndWait(10s));
}

// A socket error while connecting (an ICMP error anyone can forge) is written as what it is and ends nothing; only
// openvpn's own timeout does.
TEST_F(ZarvoTunnelE2E, serverNotThere_endsOnOpenVPNsTimeout_notOnItsSocketError)
{
    ASSERT_NO_FATAL_FAILURE(start(false));
    ClientProfileOptions options;
    options.extraLines = { QStringLiteral("hand-window 3") };
    ASSERT_NO_FATAL_FAILURE(writeProfile(harness->clientProfile(options)));
    ASSERT_TRUE(startTunnel());
    ASSERT_TRUE(waitUntil([&] { return logContains(QStringLiteral("Transport Error: Connection refused")); }))
        << diagnostics();
    EXPECT_NE(classify(rawLog()).action, QStringLiteral("kill_and_disconnect")) << diagnostics();
    ASSERT_TRUE(waitUntil([&] { return logContains(QStringLiteral("Restart pause, 5 second(s)")); })) << diagnostics();
    const LogClassification classification = classify(rawLog());
    EXPECT_EQ(classification.issueMessage, QStringLiteral("Server did not answer.")) << diagnostics();
    EXPECT_EQ(classification.action, QStringLiteral("kill_and_disconnect"));
    EXPECT_FALSE(logContains(QStringLiteral("TLS Error: Connection refused"))) << diagnostics();
    EXPECT_TRUE(manager->stopAndWait(10s));
    EXPECT_EQ(manager->currentStatus(), NEVPNStatus::disconnected);
}

TEST_F(ZarvoTunnelE2E, profileWithUpScript_isRefusedInTheStatusAndTheLog)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(writeProfile("client\nremote 198.18.0.1 1194\nup /bin/touch\n"));
    const auto result = startTunnel();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().description(),
        QStringLiteral("Could not start the tunnel: OpenVPN rejected this profile: the option \"up\" is not "
                       "allowed (line 3)"));
    EXPECT_EQ(logLines(),
        (QStringList { QStringLiteral("UNSUPPORTED_FEATURE OpenVPN rejected this profile: the option "
                                      "\"up\" is not allowed (line 3)"),
            QStringLiteral("Connection terminated") }));
    EXPECT_EQ(TunnelProviderManager(service->socketPath()).status(), NEVPNStatus::disconnected);
}

// openvpn's management input buffer holds 1,024 bytes and runs what overflows it as a command; this
// user name once made it run "signal SIGTERM".
TEST_F(ZarvoTunnelE2E, userNameThatOverflowsTheManagementLine_isRefusedBeforeOpenVPNRuns)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(writeProfile(harness->clientProfile()));
    const QString injecting = QString(1007, QLatin1Char('A')) + QStringLiteral("Xsignal SIGTERM #");
    const auto result
        = manager->start(configuration(), TunnelCredentials(injecting, oneTimeCode), QStringLiteral("198.18.0.1"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().description(),
        QStringLiteral("Could not start the tunnel: The user name is too long for the VPN (at most 256 bytes)."));
    EXPECT_EQ(logLines(),
        (QStringList { QStringLiteral("UNSUPPORTED_FEATURE The user name is too long for the VPN (at most 256 bytes)."),
            QStringLiteral("Connection terminated") }));
    EXPECT_EQ(TunnelProviderManager(service->socketPath()).status(), NEVPNStatus::disconnected);

    auto pids = runTool(
        NetnsPair::ipTool(), { QStringLiteral("netns"), QStringLiteral("pids"), harness->netns().clientNamespace() });
    ASSERT_TRUE(pids);
    for (const QByteArray& pid : pids->split('\n')) {
        if (pid.trimmed().isEmpty())
            continue;
        const QByteArray program
            = readFixtureFile(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(pid.trimmed())));
        EXPECT_NE(program.trimmed(), QByteArray("openvpn")) << pid.toStdString();
    }
    EXPECT_FALSE(readFixtureFile(service->logPath()).contains(injecting.toUtf8()));

    // The same client starts at once with its own name.
    ASSERT_TRUE(startTunnel());
    ASSERT_TRUE(waitUntil([&] { return logContains(QStringLiteral("Initialization Sequence Completed")); }))
        << diagnostics();
    EXPECT_TRUE(manager->stopAndWait(10s));
}

// A connect openvpn ends by itself after it reached the management interface.
struct RefusedConnect
{
    const char* name;
    bool serviceLoadsProvider;
    const char* tlsGroups;
    const char* openvpnWords;
};

void PrintTo(const RefusedConnect& refused, std::ostream* out)
{
    *out << refused.name;
}

class ZarvoTunnelRefusedE2E : public ZarvoTunnelE2E, public ::testing::WithParamInterface<RefusedConnect>
{
};

// openvpn's own words reach the status's reason and the tunnel log, where the client's classifier makes them its
// notification; never a silent end. The capability report says beforehand whether the group is there. The time the
// words took is printed for the figures.
TEST_P(ZarvoTunnelRefusedE2E, endsWithOpenVPNsOwnWords)
{
    const RefusedConnect& refused = GetParam();
    const QString withoutProvider = processRoot() + QStringLiteral("/no-modules");
    ASSERT_TRUE(QDir().mkpath(withoutProvider));
    ASSERT_NO_FATAL_FAILURE(
        start(true, {}, refused.serviceLoadsProvider ? QStringLiteral(ZARVO_TEST_OPENSSL_MODULES) : withoutProvider));
    ClientProfileOptions options;
    options.extraLines = { QStringLiteral("tls-groups ") + QString::fromLatin1(refused.tlsGroups) };
    ASSERT_NO_FATAL_FAILURE(writeProfile(harness->clientProfile(options)));
    QObject::connect(manager.get(), &NETunnelManager::statusChanged, manager.get(),
        [this](NEVPNStatus status, const QString& reason) {
            seen.append({ status, reason });
        });
    manager->primeStatusUpdates();

    // The service answers for its own openvpn: the post-quantum groups only while it loads the provider.
    const auto offer = manager->openvpnOffer();
    ASSERT_TRUE(offer.has_value());
    EXPECT_TRUE(offer->version.startsWith(QLatin1String("OpenVPN 2."))) << offer->version.toStdString();
    EXPECT_TRUE(offer->tlsGroups.contains(QStringLiteral("x25519")));
    EXPECT_EQ(offer->tlsGroups.contains(QStringLiteral("X25519MLKEM768")), refused.serviceLoadsProvider)
        << offer->tlsGroups.join(QLatin1Char(' ')).toStdString();
    const OpenVPNCapability::Report report = OpenVPNCapability::probe(offer->tlsGroups, offer->version);
    EXPECT_EQ(report.summary().startsWith(QStringLiteral("Post-quantum ready")), refused.serviceLoadsProvider)
        << report.summary().toStdString();

    const auto startedAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(startTunnel()) << diagnostics();
    ASSERT_TRUE(waitUntil([&] { return lastSeen(NEVPNStatus::disconnected); })) << diagnostics();
    const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
    std::printf("refused %s: its words in the status %.2f s after the start\n", refused.name, took);

    const QString words = QString::fromLatin1(refused.openvpnWords);
    EXPECT_EQ(seen.last().reason, words) << diagnostics();
    const QStringList lines = logLines();
    const qsizetype said = lines.indexOf(QStringLiteral("OpenVPN could not start: ") + words);
    ASSERT_GE(said, 0) << diagnostics();
    EXPECT_EQ(lines.indexOf(QStringLiteral("Connection terminated"), said), said + 1) << diagnostics();
    // What the client's log watcher makes of the line when it arrives: the notification carries the words.
    const LogClassification classification = classify(rawLog().mid(0, said + 1));
    EXPECT_EQ(classification.action, QStringLiteral("kill_and_disconnect"));
    EXPECT_TRUE(classification.notifyMessage.value_or(QString()).contains(words)) << diagnostics();
    EXPECT_FALSE(logContains(QStringLiteral("Initialization Sequence Completed")));
}

INSTANTIATE_TEST_SUITE_P(Refusals, ZarvoTunnelRefusedE2E,
    ::testing::Values(
        RefusedConnect { "unknownGroup", true, "NOPE1234", "Failed to set allowed TLS group list: NOPE1234" },
        RefusedConnect { "groupWithoutTheProvider", false, "X25519MLKEM768",
            "Failed to set allowed TLS group list: X25519MLKEM768" }),
    [](const ::testing::TestParamInfo<RefusedConnect>& info) { return std::string(info.param.name); });

// A server that takes every packet and answers none: openvpn's TLS timeout (shortened by the profile) reads as a
// server that did not answer, not as a certificate fault. The time it took is printed for the figures.
TEST_F(ZarvoTunnelE2E, silentServer_saysTheServerDidNotAnswer)
{
    ASSERT_NO_FATAL_FAILURE(start(false));
    const QString sinkLog = processRoot() + QStringLiteral("/silent-server.log");
    const auto sink
        = startDaemon(NetnsPair::ipTool(), OpenVPNTestServer::silentServerArguments(harness->netns()), sinkLog);
    ASSERT_TRUE(waitUntil([&] { return readFixtureFile(sinkLog).contains("bound"); }))
        << readFixtureFile(sinkLog).toStdString();
    ClientProfileOptions options;
    options.extraLines = { QStringLiteral("hand-window 3") };
    ASSERT_NO_FATAL_FAILURE(writeProfile(harness->clientProfile(options)));

    const auto startedAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(startTunnel()) << diagnostics();
    ASSERT_TRUE(waitUntil([&] { return logContains(QStringLiteral("Restart pause, 5 second(s)")); })) << diagnostics();
    const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
    std::printf("silent server: its words %.2f s after the start\n", took);

    const LogClassification classification = classify(rawLog());
    EXPECT_EQ(classification.issueMessage, QStringLiteral("Server did not answer.")) << diagnostics();
    EXPECT_TRUE(
        classification.notifyMessage.value_or(QString()).startsWith(QStringLiteral("The VPN server did not answer.")))
        << diagnostics();
    EXPECT_EQ(classification.action, QStringLiteral("kill_and_disconnect"));
    EXPECT_FALSE(logContains(QStringLiteral("TLS Error: Connection refused"))) << diagnostics();
    EXPECT_TRUE(manager->stopAndWait(10s));
    stopDaemon(*sink);
}

// What goes wrong under a connected tunnel, and how it ends.
struct NetworkFault
{
    const char* name;
    // Starts the fault; the tunnel is up.
    std::function<void(NetnsTunnelHarness&)> begin;
    // Ends it, once the tunnel was seen reasserting.
    std::function<void(NetnsTunnelHarness&)> end;
    // How long the fault lasts after the tunnel noticed it.
    std::chrono::seconds lasting;
    // The profile's own timers, short where the fault would wait on openvpn's defaults (a minute's TLS timeout, a
    // growing retry pause) that add nothing to what the row shows.
    QStringList profileLines = {};
};

void PrintTo(const NetworkFault& fault, std::ostream* out)
{
    *out << fault.name;
}

// A TLS timeout of 4 s in place of 60 s and retries at most 4 s apart: openvpn's own restarts during a fault come
// within seconds.
const QStringList quickRetries { QStringLiteral("hand-window 4"), QStringLiteral("connect-retry 1 4") };

class ZarvoTunnelFaultE2E : public ZarvoTunnelE2E, public ::testing::WithParamInterface<NetworkFault>
{
};

// openvpn's own restart logic brings a tunnel that was up back by itself: the service answers every hold and every
// new credential request, says "reasserting" with openvpn's reason while the tunnel is down, and "connected" again
// once it is back. The time it took is printed for the figures.
TEST_P(ZarvoTunnelFaultE2E, tunnelComesBackByItself_andSaysWhyWhileDown)
{
    const NetworkFault& fault = GetParam();
    ASSERT_NO_FATAL_FAILURE(connectRecordingStatuses(false, fault.profileLines));
    ASSERT_TRUE(waitUntil([&] { return pingsThroughTheTunnel(); }, 10s)) << diagnostics();
    const qsizetype connectedAt = seen.size();

    const auto began = std::chrono::steady_clock::now();
    fault.begin(*harness);
    ASSERT_TRUE(waitUntil([&] { return lastSeen(NEVPNStatus::reasserting); }, 60s)) << diagnostics();
    const auto noticed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // The fault's own length, not a wait for anything.
    std::this_thread::sleep_for(fault.lasting);
    EXPECT_NE(manager->currentStatus(), NEVPNStatus::connected) << diagnostics();
    const auto cleared = std::chrono::steady_clock::now();
    fault.end(*harness);

    ASSERT_TRUE(waitUntil([&] { return lastSeen(NEVPNStatus::connected) && pingsThroughTheTunnel(); }, 150s))
        << diagnostics();
    const auto back = std::chrono::duration<double>(std::chrono::steady_clock::now() - cleared).count();
    std::printf("fault %s: reasserting %.1f s after it began, tunnel back %.1f s after the fault ended\n", fault.name,
        noticed, back);

    // Up, then reasserting with a reason for as long as it was down, then up again: never disconnected.
    const QList<StatusSeen> after = seen.mid(connectedAt);
    ASSERT_FALSE(after.isEmpty());
    EXPECT_EQ(after.first().status, NEVPNStatus::reasserting);
    EXPECT_EQ(after.last().status, NEVPNStatus::connected);
    for (const StatusSeen& status : after) {
        EXPECT_TRUE(status.status == NEVPNStatus::reasserting || status.status == NEVPNStatus::connected)
            << static_cast<int>(status.status) << "\n"
            << diagnostics();
        EXPECT_EQ(status.reason.isEmpty(), status.status == NEVPNStatus::connected) << status.reason.toStdString();
    }
    EXPECT_TRUE(manager->stopAndWait(10s));
}

INSTANTIATE_TEST_SUITE_P(Faults, ZarvoTunnelFaultE2E,
    ::testing::Values(NetworkFault { "softRestart",
                          [](NetnsTunnelHarness& harness) {
                              const auto openvpn = tunnelOpenVPN(harness);
                              ASSERT_TRUE(openvpn);
                              ASSERT_EQ(::kill(*openvpn, SIGUSR1), 0);
                          },
                          [](NetnsTunnelHarness&) {}, 0s },
        NetworkFault { "serverRestart", [](NetnsTunnelHarness& harness) { harness.server()->kill(); },
            [](NetnsTunnelHarness& harness) {
                const auto restarted = harness.server()->restart();
                ASSERT_TRUE(restarted) << restarted.error().toStdString();
            },
            0s },
        // Long enough for openvpn to try again, and fail, more than once while the fault lasts.
        NetworkFault { "linkDown",
            [](NetnsTunnelHarness& harness) { ASSERT_TRUE(harness.netns().setClientLinkUp(false)); },
            [](NetnsTunnelHarness& harness) { ASSERT_TRUE(harness.netns().setClientLinkUp(true)); }, 6s, quickRetries },
        NetworkFault { "serverUnreachable",
            [](NetnsTunnelHarness& harness) { ASSERT_TRUE(harness.netns().setServerAnswering(false)); },
            [](NetnsTunnelHarness& harness) { ASSERT_TRUE(harness.netns().setServerAnswering(true)); }, 12s,
            quickRetries }),
    [](const ::testing::TestParamInfo<NetworkFault>& info) { return std::string(info.param.name); });

// A length a benchmark run may set longer through the environment (whole seconds).
std::chrono::seconds settableLength(const char* variable, std::chrono::seconds fallback)
{
    bool number = false;
    const int seconds = qEnvironmentVariableIntValue(variable, &number);
    return number && seconds > 0 ? std::chrono::seconds(seconds) : fallback;
}

// ICMP errors a third host sends in the server's name, quoting the client's socket.
struct Forgery
{
    const char* name;
    int code;
    int count; // one every half second; 0: a flood of ZARVO_E2E_FORGERY_SECONDS (12 s unless set)
    const char* socketError; // as openvpn logs it
};

void PrintTo(const Forgery& forgery, std::ostream* out)
{
    *out << forgery.name;
}

class ZarvoTunnelForgedICMPE2E : public ZarvoTunnelE2E, public ::testing::WithParamInterface<Forgery>
{
};

// openvpn authenticates none of them: the service checks that the server still answers through the tunnel, which it
// does, so the tunnel never restarts and its traffic goes on. The share of pings through is printed for the figures.
TEST_P(ZarvoTunnelForgedICMPE2E, forgedUnreachable_restartsNothing_andTrafficGoesOn)
{
    const Forgery& forgery = GetParam();
    ASSERT_NO_FATAL_FAILURE(connectRecordingStatuses(true));
    ASSERT_TRUE(waitUntil([&] { return pingsThroughTheTunnel(); }, 10s)) << diagnostics();
    const auto port = ForgedICMP::clientPort(harness->netns());
    ASSERT_TRUE(port) << port.error().toStdString();
    // Any check the start left running is over first, and so is the moment after a check finds the server, when
    // an error starts none (the network settling under a new tunnel may start one a second after the connect).
    const auto checksSettled = [&] {
        return serviceLogCount("checking that the server still answers")
            == serviceLogCount("the server answered the check");
    };
    QElapsedTimer quiet;
    qsizetype checksSeen = -1;
    ASSERT_TRUE(waitUntil([&] {
        const qsizetype checks = serviceLogCount("checking that the server still answers");
        if (!checksSettled() || checks != checksSeen || !quiet.isValid()) {
            checksSeen = checks;
            quiet.start();
            return false;
        }
        return quiet.elapsed() >= 2000;
    })) << diagnostics();
    const qsizetype checksBefore = serviceLogCount("checking that the server still answers");
    const qsizetype errorsBefore = serviceLogCount(forgery.socketError);
    const qsizetype connectedAt = seen.size();
    const qsizetype completedBefore = completions();
    const int count
        = forgery.count > 0 ? forgery.count : 2 * int(settableLength("ZARVO_E2E_FORGERY_SECONDS", 12s).count()) + 1;

    // Pings through the tunnel all along: the forging's length and a check window after it.
    const std::chrono::milliseconds forging = 500ms * (count - 1);
    const int pings = int((forging + 5s) / 200ms);
    QProcess ping;
    killWithTestProcess(ping);
    ping.start(NetnsPair::ipTool(),
        NetnsPair::execArguments(harness->netns().clientNamespace(), QStringLiteral("/usr/bin/ping"),
            { QStringLiteral("-q"), QStringLiteral("-i"), QStringLiteral("0.2"), QStringLiteral("-W"),
                QStringLiteral("1"), QStringLiteral("-c"), QString::number(pings),
                QString::fromLatin1(OpenVPNTestServer::tunnelAddress) }));
    ASSERT_TRUE(ping.waitForStarted());
    const auto sent = ForgedICMP::sendUnreachable(harness->netns(), processRoot(), *port, forgery.code, count);
    ASSERT_TRUE(sent) << sent.error().toStdString();
    ASSERT_TRUE(ping.waitForFinished(int((forging + waitCeiling).count())));

    // The errors reached openvpn, they started a check, and every check has ended. The service writes openvpn's
    // error and the check it starts one after the other; a loaded machine may show the first alone for a while.
    ASSERT_TRUE(waitUntil([&] { return serviceLogCount(forgery.socketError) > errorsBefore; })) << diagnostics();
    ASSERT_TRUE(waitUntil([&] {
        return (serviceLogCount("checking that the server still answers") > checksBefore && checksSettled())
            || !lastSeen(NEVPNStatus::connected);
    })) << diagnostics();
    EXPECT_EQ(seen.size(), connectedAt) << static_cast<int>(seen.last().status) << " "
                                        << seen.last().reason.toStdString() << "\n"
                                        << diagnostics();
    EXPECT_EQ(completions(), completedBefore) << diagnostics();

    static const QRegularExpression summary(QStringLiteral("(\\d+) packets transmitted, (\\d+) received"));
    const QRegularExpressionMatch counted = summary.match(QString::fromUtf8(ping.readAllStandardOutput()));
    ASSERT_TRUE(counted.hasMatch());
    const int transmitted = counted.captured(1).toInt();
    const int received = counted.captured(2).toInt();
    EXPECT_GE(received * 100, transmitted * 95) << received << " of " << transmitted;
    std::printf("forged %s: %lld restarts, %d of %d pings through the tunnel (%.1f %%)\n", forgery.name,
        static_cast<long long>(completions() - completedBefore), received, transmitted,
        100.0 * received / std::max(transmitted, 1));
    EXPECT_TRUE(manager->stopAndWait(10s));
}

INSTANTIATE_TEST_SUITE_P(Forgeries, ZarvoTunnelForgedICMPE2E,
    ::testing::Values(Forgery { "portUnreachableOnce", ForgedICMP::portUnreachable, 1, "[ECONNREFUSED]" },
        Forgery { "hostUnreachableOnce", ForgedICMP::hostUnreachable, 1, "[EHOSTUNREACH]" },
        Forgery { "portUnreachableEveryHalfSecond", ForgedICMP::portUnreachable, 0, "[ECONNREFUSED]" }),
    [](const ::testing::TestParamInfo<Forgery>& info) { return std::string(info.param.name); });

// Every outage is found, not just the first: after the server went and came back, the client's link going down is
// found by the service's check (openvpn's own ping timer would say "ping-restart"), and the tunnel comes back once
// the link does. The times are printed for the figures.
TEST_F(ZarvoTunnelE2E, linkDownAfterAnEarlierOutage_isFound_andTheTunnelComesBack)
{
    using Clock = std::chrono::steady_clock;
    ASSERT_NO_FATAL_FAILURE(connectRecordingStatuses());
    ASSERT_TRUE(waitUntil([&] { return pingsThroughTheTunnel(); }, 10s)) << diagnostics();
    harness->server()->kill();
    ASSERT_TRUE(waitUntil([&] { return lastSeen(NEVPNStatus::reasserting); }, 60s)) << diagnostics();
    const auto restarted = harness->server()->restart();
    ASSERT_TRUE(restarted) << restarted.error().toStdString();
    ASSERT_TRUE(waitUntil([&] { return lastSeen(NEVPNStatus::connected) && pingsThroughTheTunnel(); }, 150s))
        << diagnostics();

    const qsizetype connectedAt = seen.size();
    const Clock::time_point down = Clock::now();
    ASSERT_TRUE(harness->netns().setClientLinkUp(false));
    ASSERT_TRUE(waitUntil([&] { return lastSeen(NEVPNStatus::reasserting); }, 60s)) << diagnostics();
    const double noticed = std::chrono::duration<double>(Clock::now() - down).count();
    EXPECT_EQ(seen.at(connectedAt).status, NEVPNStatus::reasserting);
    EXPECT_EQ(seen.at(connectedAt).reason, QStringLiteral("Network is unreachable")) << diagnostics();
    // The outage's own length, not a wait for anything.
    std::this_thread::sleep_for(settableLength("ZARVO_E2E_LINK_DOWN_SECONDS", 5s) - (Clock::now() - down));
    EXPECT_NE(manager->currentStatus(), NEVPNStatus::connected) << diagnostics();

    const Clock::time_point up = Clock::now();
    ASSERT_TRUE(harness->netns().setClientLinkUp(true));
    ASSERT_TRUE(waitUntil([&] { return lastSeen(NEVPNStatus::connected) && pingsThroughTheTunnel(); }, 150s))
        << diagnostics();
    const double back = std::chrono::duration<double>(Clock::now() - up).count();
    std::printf("link down after an earlier outage: reasserting %.1f s after it went down, back %.1f s after it came "
                "up\n",
        noticed, back);
    EXPECT_TRUE(manager->stopAndWait(10s));
}

// The servers people run: openvpn's sample configuration gives net30 (the client's tunnel peer is a virtual address
// that answers nothing) and `keepalive 10 60`, and many drop ICMP on their tunnel.
struct ServerShape
{
    const char* name;
    const char* topology; // as the server's topology line; empty: none, openvpn's default net30
};

void PrintTo(const ServerShape& shape, std::ostream* out)
{
    *out << shape.name;
}

class ZarvoTunnelServerShapeE2E : public ZarvoTunnelE2E, public ::testing::WithParamInterface<ServerShape>
{
};

// Forged errors on an idle tunnel: the server is checked, and whether or not it answers the probe, its keep-alives
// arrive within its own ping interval, so the tunnel never restarts. One connection serves both rows of the shape:
// the server answers no ping from the start (a server that answered a probe once is held to it), then does.
TEST_P(ZarvoTunnelServerShapeE2E, forgedErrorsOnAnIdleTunnel_restartNothing)
{
    const ServerShape& shape = GetParam();
    options.server.topology = QString::fromLatin1(shape.topology);
    options.server.keepalive = QStringLiteral("10 60");
    ASSERT_NO_FATAL_FAILURE(start());
    const auto added = harness->netns().addOffPathHost();
    ASSERT_TRUE(added) << added.error().toStdString();
    ASSERT_TRUE(harness->netns().setServerAnsweringPing(false));
    ASSERT_NO_FATAL_FAILURE(startRecordingTunnel());
    ASSERT_TRUE(waitUntil([&] { return lastSeen(NEVPNStatus::connected); }, 30s)) << diagnostics();
    const auto port = ForgedICMP::clientPort(harness->netns());
    ASSERT_TRUE(port) << port.error().toStdString();
    // Each check ended, either way.
    const auto checksSettled = [&] {
        return serviceLogCount("checking that the server still answers")
            == serviceLogCount("the server answered the check")
            + serviceLogCount("the server did not answer the check");
    };
    // Longer than the server's ping interval, so that checks fall between its keep-alives (2/s, as a third host
    // that knows the port would send them).
    const int forged = 2 * int(settableLength("ZARVO_E2E_IDLE_FORGERY_SECONDS", 12s).count()) + 1;

    for (const bool answersPing : { false, true }) {
        SCOPED_TRACE(answersPing ? "answers ping on its tunnel address" : "answers no ping");
        ASSERT_TRUE(harness->netns().setServerAnsweringPing(answersPing));
        // The server's tunnel address is the one that answers, in either topology.
        EXPECT_EQ(pingsThroughTheTunnel(), answersPing);
        ASSERT_TRUE(waitUntil(checksSettled, 30s)) << diagnostics();
        const qsizetype errorsBefore = serviceLogCount("[ECONNREFUSED]");
        const qsizetype connectedAt = seen.size();
        const qsizetype completedBefore = completions();

        const auto sent
            = ForgedICMP::sendUnreachable(harness->netns(), processRoot(), *port, ForgedICMP::portUnreachable, forged);
        ASSERT_TRUE(sent) << sent.error().toStdString();
        EXPECT_GT(serviceLogCount("[ECONNREFUSED]"), errorsBefore) << diagnostics();
        // The next keep-alive ends the last check.
        ASSERT_TRUE(waitUntil(checksSettled, 30s)) << diagnostics();
        EXPECT_EQ(seen.size(), connectedAt)
            << static_cast<int>(seen.last().status) << " " << seen.last().reason.toStdString() << "\n"
            << diagnostics();
        EXPECT_EQ(completions(), completedBefore) << diagnostics();
        std::printf("idle %s server %s: %lld restarts under %d forged errors\n", shape.name,
            answersPing ? "answering ping" : "answering no ping",
            static_cast<long long>(completions() - completedBefore), forged);
    }
    EXPECT_TRUE(manager->stopAndWait(10s));
}

INSTANTIATE_TEST_SUITE_P(Shapes, ZarvoTunnelServerShapeE2E,
    ::testing::Values(ServerShape { "subnet", "subnet" }, ServerShape { "net30", "" }),
    [](const ::testing::TestParamInfo<ServerShape>& info) { return std::string(info.param.name); });

// A server that goes silent while the tunnel sends: its keep-alives stop too, so the service says so after the
// server's ping interval and a check, well before openvpn's own ping-restart (60 s), and the tunnel comes back once
// the server answers again. The times are printed for the figures.
TEST_F(ZarvoTunnelE2E, serverGoneSilentOnKeepalive10_60_isReconnectingBeforeOpenVPNsOwnTimer)
{
    using Clock = std::chrono::steady_clock;
    options.server.keepalive = QStringLiteral("10 60");
    ASSERT_NO_FATAL_FAILURE(connectRecordingStatuses());
    ASSERT_TRUE(waitUntil([&] { return pingsThroughTheTunnel(); }, 10s)) << diagnostics();
    QProcess ping;
    killWithTestProcess(ping);
    ping.start(NetnsPair::ipTool(),
        NetnsPair::execArguments(harness->netns().clientNamespace(), QStringLiteral("/usr/bin/ping"),
            { QStringLiteral("-q"), QStringLiteral("-i"), QStringLiteral("0.5"),
                QString::fromLatin1(OpenVPNTestServer::tunnelAddress) }));
    ASSERT_TRUE(ping.waitForStarted());
    const qsizetype connectedAt = seen.size();
    const auto checksStarted = [&] { return serviceLogCount("checking that the server still answers"); };
    ASSERT_TRUE(waitUntil([&] {
        return checksStarted()
            == serviceLogCount("the server answered the check")
            + serviceLogCount("the server did not answer the check");
    })) << diagnostics();
    const qsizetype checksBefore = checksStarted();

    const Clock::time_point silent = Clock::now();
    ASSERT_TRUE(harness->netns().setServerAnswering(false));
    // Below openvpn's 60 s, above the server's 10 s ping interval with a margin and a check.
    ASSERT_TRUE(waitUntil([&] { return lastSeen(NEVPNStatus::reasserting); }, 40s)) << diagnostics();
    const double noticed = std::chrono::duration<double>(Clock::now() - silent).count();
    // The silence itself started the check, not something before it.
    EXPECT_GT(checksStarted(), checksBefore) << diagnostics();

    const Clock::time_point back = Clock::now();
    ASSERT_TRUE(harness->netns().setServerAnswering(true));
    ASSERT_TRUE(waitUntil([&] { return lastSeen(NEVPNStatus::connected) && pingsThroughTheTunnel(); }, 60s))
        << diagnostics();
    std::printf("server gone silent on keepalive 10 60: reasserting %.1f s after, back %.1f s after it answered\n",
        noticed, std::chrono::duration<double>(Clock::now() - back).count());
    EXPECT_TRUE(neverDisconnectedSince(connectedAt)) << diagnostics();
    ping.kill();
    ping.waitForFinished();
    EXPECT_TRUE(manager->stopAndWait(10s));
}

// A restart of a pooled server that gives the tunnel another address: openvpn must reopen its device, which as
// nobody it cannot where only root may open /dev/net/tun; the tunnel comes back all the same, never "disconnected".
// Another client holds the first address while the tunnel connects and is gone when the server comes back.
TEST_F(ZarvoTunnelE2E, pooledServerRestartThatChangesTheAddress_bringsTheTunnelBack)
{
    using Clock = std::chrono::steady_clock;
    options.rootOnlyTunDevice = true;
    ASSERT_NO_FATAL_FAILURE(start(true, { QStringLiteral("duplicate-cn") }));
    const QString otherDirectory = processRoot() + QStringLiteral("/other-client");
    ASSERT_TRUE(QDir().mkpath(otherDirectory));
    auto other = harness->startOtherClient(otherDirectory, clientUser, oneTimeCode);
    ASSERT_TRUE(other) << other.error().toStdString();
    ASSERT_NO_FATAL_FAILURE(startRecordingTunnel());
    ASSERT_TRUE(waitUntil([&] { return lastSeen(NEVPNStatus::connected); }, 30s)) << diagnostics();
    ASSERT_TRUE(logContains(QStringLiteral("ASSIGN_IP 198.19.0.3"))) << diagnostics();
    const qsizetype connectedAt = seen.size();

    stopDaemon(**other);
    harness->server()->kill();
    ASSERT_TRUE(waitUntil([&] { return lastSeen(NEVPNStatus::reasserting); }, 60s)) << diagnostics();
    const Clock::time_point restarted = Clock::now();
    const auto up = harness->server()->restart();
    ASSERT_TRUE(up) << up.error().toStdString();
    ASSERT_TRUE(waitUntil([&] { return lastSeen(NEVPNStatus::connected) && pingsThroughTheTunnel(); }, 60s))
        << diagnostics();
    std::printf("pooled server restart with another address: back %.1f s after the server\n",
        std::chrono::duration<double>(Clock::now() - restarted).count());
    // The premise: openvpn had to reopen its device, in its own words.
    EXPECT_GT(serviceLogCount("Pulled options changed on restart"), 0) << diagnostics();
    EXPECT_TRUE(neverDisconnectedSince(connectedAt)) << diagnostics();
    EXPECT_TRUE(manager->stopAndWait(10s));
}

// One forged error while the server has not answered yet: openvpn goes on and connects once the server's answers
// come, and nothing the service writes reads as the end of the connect to the client's log watcher.
TEST_F(ZarvoTunnelE2E, forgedErrorDuringTheFirstConnect_endsNothing)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const auto added = harness->netns().addOffPathHost();
    ASSERT_TRUE(added) << added.error().toStdString();
    // A server far away: its answers come only after the error.
    ASSERT_TRUE(harness->netns().setServerAnswering(false));
    ASSERT_NO_FATAL_FAILURE(startRecordingTunnel());
    std::expected<quint16, QString> port = std::unexpected(QString());
    ASSERT_TRUE(waitUntil([&] { return (port = ForgedICMP::clientPort(harness->netns())).has_value(); }))
        << port.error().toStdString();
    const auto sent = ForgedICMP::sendUnreachable(harness->netns(), processRoot(), *port, ForgedICMP::portUnreachable);
    ASSERT_TRUE(sent) << sent.error().toStdString();
    ASSERT_TRUE(waitUntil([&] { return serviceLogCount("[ECONNREFUSED]") > 0; })) << diagnostics();
    ASSERT_TRUE(harness->netns().setServerAnswering(true));

    ASSERT_TRUE(waitUntil([&] { return lastSeen(NEVPNStatus::connected) || lastSeen(NEVPNStatus::disconnected); }, 60s))
        << diagnostics();
    EXPECT_TRUE(lastSeen(NEVPNStatus::connected)) << diagnostics();
    const qsizetype connecting = std::ranges::find(seen, NEVPNStatus::connecting, &StatusSeen::status) - seen.begin();
    EXPECT_TRUE(neverDisconnectedSince(connecting)) << diagnostics();
    // openvpn itself did not restart, and the log says no restart it did not make.
    ASSERT_EQ(serviceLogCount("restarting"), 0) << diagnostics();
    const QStringList raw = rawLog();
    const qsizetype up = logLines().indexOf(QStringLiteral("Initialization Sequence Completed"));
    ASSERT_GE(up, 0) << diagnostics();
    for (qsizetype line = 0; line < up; ++line) {
        SCOPED_TRACE(raw.at(line).toStdString());
        EXPECT_FALSE(raw.at(line).contains(QStringLiteral("Restart pause")));
        EXPECT_FALSE(classify(raw.mid(0, line + 1)).action.value_or(QString()).startsWith(QStringLiteral("kill")));
    }
    EXPECT_TRUE(manager->stopAndWait(10s));
}

// The server answers and refuses the client's certificate: the client is told of its certificate, not of a server
// that did not answer.
TEST_F(ZarvoTunnelE2E, clientCertificateTheServerRefuses_keepsTheCertificateText)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ClientProfileOptions profile;
    profile.foreignClientCertificate = true;
    // openvpn's TLS timeout comes within seconds, as it does after a minute by default.
    profile.extraLines = { QStringLiteral("hand-window 3") };
    ASSERT_NO_FATAL_FAILURE(writeProfile(harness->clientProfile(profile)));
    ASSERT_TRUE(startTunnel()) << diagnostics();
    ASSERT_TRUE(harness->server()->waitForLog("VERIFY ERROR")) << harness->server()->log().toStdString();
    // What the client's log watcher makes of openvpn's TLS timeout and the restart pause behind it when they arrive:
    // the verdict that ends the attempt.
    const auto verdictEnd = [](const QStringList& raw) {
        const auto timedOut = std::ranges::find_if(raw,
            [](const QString& line) { return line.contains(QStringLiteral("TLS Error: TLS key negotiation failed")); });
        return std::find_if(timedOut, raw.end(), [](const QString& line) {
            return line.contains(QStringLiteral("Restart pause"));
        }) - raw.begin();
    };
    QStringList raw;
    ASSERT_TRUE(waitUntil([&] {
        raw = rawLog();
        return verdictEnd(raw) < raw.size();
    })) << diagnostics();
    const LogClassification classification = classify(raw.mid(0, verdictEnd(raw) + 1));
    EXPECT_EQ(classification.issueMessage.value_or(QString()).toStdString(),
        "The certificate is invalid. Trying to fetch new cert...")
        << diagnostics();
    EXPECT_FALSE(
        classification.notifyMessage.value_or(QString()).startsWith(QStringLiteral("The VPN server did not answer")))
        << diagnostics();
    EXPECT_NE(manager->currentStatus(), NEVPNStatus::connected);
    EXPECT_TRUE(manager->stopAndWait(10s));
}

// A killed openvpn ends the session with its reason, never silently.
TEST_F(ZarvoTunnelE2E, killedOpenVPN_endsTheSessionWithItsReason)
{
    ASSERT_NO_FATAL_FAILURE(connectRecordingStatuses());

    const auto openvpn = tunnelOpenVPN(*harness);
    ASSERT_TRUE(openvpn);
    ASSERT_EQ(::kill(*openvpn, SIGKILL), 0);
    ASSERT_TRUE(waitUntil([&] { return lastSeen(NEVPNStatus::disconnected); }, 20s)) << diagnostics();
    ASSERT_FALSE(seen.isEmpty());

    EXPECT_TRUE(seen.last().reason.contains(QStringLiteral("SIGKILL"))) << seen.last().reason.toStdString();
    // A tunnel the client stops ends with no reason.
    ASSERT_TRUE(startTunnel()) << diagnostics();
    ASSERT_TRUE(waitUntil([&] { return lastSeen(NEVPNStatus::connected); }, 30s)) << diagnostics();
    EXPECT_TRUE(manager->stopAndWait(10s));
    ASSERT_TRUE(waitUntil([&] { return lastSeen(NEVPNStatus::disconnected); })) << diagnostics();
    EXPECT_TRUE(seen.last().reason.isEmpty()) << seen.last().reason.toStdString();
}

// The pause a stopped tunnel needs before the next one is taken by that start, so the stop returns (and the client
// reports the disconnect) once the service says the tunnel is down.
TEST_F(ZarvoTunnelE2E, theSettlePause_holdsTheNextStart_notTheStop)
{
    ASSERT_NO_FATAL_FAILURE(connectRecordingStatuses());
    using Clock = std::chrono::steady_clock;
    constexpr auto pause = 8s;
    manager->setSettlePause(pause);
    std::mutex lock;
    std::optional<Clock::time_point> downAt;
    // On the link's thread, at the push itself: this thread is held by the stop meanwhile.
    QObject::connect(
        manager.get(), &NETunnelManager::statusChanged, manager.get(),
        [&](NEVPNStatus status) {
            const std::lock_guard guard(lock);
            if (status == NEVPNStatus::disconnected && !downAt)
                downAt = Clock::now();
        },
        Qt::DirectConnection);

    ASSERT_TRUE(manager->stopAndWait(20s)) << diagnostics();
    const Clock::time_point stopped = Clock::now();
    // The push is told to the waiting stop a moment before its receivers hear it.
    const auto down = [&] {
        const std::lock_guard guard(lock);
        return downAt;
    };
    ASSERT_TRUE(waitUntil([&] { return down().has_value(); }));
    EXPECT_LT(stopped - *down(), pause);
    ASSERT_TRUE(startTunnel()) << diagnostics();
    EXPECT_GE(Clock::now() - stopped, pause - 100ms);
    EXPECT_TRUE(waitUntil([&] { return lastSeen(NEVPNStatus::connected); }, 30s)) << diagnostics();
}

// The server loads the product's provider as the tunnel service does, from the build's module folder.
QStringList serverWithProvider(const QString& groups)
{
    return { QStringLiteral("providers default ") + QStringLiteral(ZARVO_TEST_OPENSSL_MODULES)
            + QStringLiteral("/zarvopqc.so"),
        QStringLiteral("tls-groups ") + groups };
}

class ZarvoTunnelGroupE2E : public ZarvoTunnelE2E, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(ZarvoTunnelGroupE2E, groupOfferedAlone_isNegotiatedAndNamedInTheTunnelLog)
{
    const QString group = QString::fromLatin1(GetParam());
    ASSERT_NO_FATAL_FAILURE(start(true, serverWithProvider(group)));
    ClientProfileOptions options;
    options.extraLines = { QStringLiteral("tls-groups ") + group };
    ASSERT_NO_FATAL_FAILURE(writeProfile(harness->clientProfile(options)));
    ASSERT_TRUE(startTunnel()) << diagnostics();
    ASSERT_TRUE(waitUntil([&] { return logContains(QStringLiteral("Initialization Sequence Completed")); }))
        << diagnostics();
    // The server's openvpn names the client's key share; the service names the group from its own openvpn.
    EXPECT_TRUE(harness->server()->log().contains(" bits " + group.toUtf8() + '\n'))
        << harness->server()->log().toStdString();
    EXPECT_TRUE(logContains(QStringLiteral("TLS: key exchange group ") + group)) << diagnostics();
    EXPECT_TRUE(manager->stopAndWait(10s));
}

TEST_F(ZarvoTunnelE2E, hybridFirstProfile_fallsBackToX25519WithAServerWithoutTheProvider)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ClientProfileOptions options;
    options.extraLines = { QStringLiteral("tls-groups X25519MLKEM768:X25519") };
    ASSERT_NO_FATAL_FAILURE(writeProfile(harness->clientProfile(options)));
    ASSERT_TRUE(startTunnel()) << diagnostics();
    ASSERT_TRUE(waitUntil([&] { return logContains(QStringLiteral("Initialization Sequence Completed")); }))
        << diagnostics();
    EXPECT_TRUE(harness->server()->log().contains("peer temporary key: 253 bits X25519\n"))
        << harness->server()->log().toStdString();
    EXPECT_TRUE(logContains(QStringLiteral("TLS: key exchange group X25519"))) << diagnostics();
    EXPECT_TRUE(manager->stopAndWait(10s));
}

INSTANTIATE_TEST_SUITE_P(Groups, ZarvoTunnelGroupE2E,
    ::testing::Values("X25519MLKEM768", "SecP256r1MLKEM768", "SecP384r1MLKEM1024", "MLKEM512", "MLKEM768", "MLKEM1024"),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
} // namespace zarvo::test
