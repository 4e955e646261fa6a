// The connection runtime against ZarvoTunnel and a real openvpn 2.6 server in network namespaces.
#include "ApprovedTunnelService.h"
#include "FixtureProcess.h"
#include "RecordingNotifier.h"
#include "TestSupport.h"
#include "TunnelServiceHarness.h"
#include "VPNRuntimeStatusPrinter.h"
#include "ZarvoClient/Backend/Connection/NETunnelManager.h"
#include "ZarvoClient/Backend/Connection/Profiles.h"
#include "ZarvoClient/Backend/Connection/TunnelControl.h"
#include "ZarvoClient/Backend/Connection/VPNRuntime.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/VPNSession.h"
#include "ZarvoClient/Core/VPNStatusStore.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoTunnelProcess.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <ostream>

namespace zarvo::test {
namespace {

// A vector: Qt 6.4 compares an emptied QList of plain values with a null pointer.
using Statuses = std::vector<VPNRuntimeStatus>;

// Used twice on purpose: start() gives it to the server as the accepted user name, and
// writeProfile() names the .ovpn file after it. connect() is handed only the profile and the code,
// never a user name, so the two uses must stay the same.
const QString commonName = QStringLiteral("zarvo-test-client");
// The code the server accepts. A test that wants a refusal passes something else to connect().
const QString oneTimeCode = QStringLiteral("pw-4c91e2");

// Runs the real runtime against a real service and server. A test calls start() to bring up the
// harness and the service and build the runtime, writes a profile, calls connect(), then waits on
// what comes back: statuses and traffic through the EventBus, issues through statusStore,
// notifications through notifier. Those recorders belong to the fixture rather than to the
// runtime, so they keep their contents when makeRuntime() replaces the runtime in the middle of a
// test.
class VPNRuntimeE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZARVO_SKIP_UNLESS_ROOT("runs ZarvoTunnel and openvpn in network namespaces");
        // The client's data root is the one the service grants user 0; nothing has resolved it yet.
        qputenv("ZARVO_VPN_DATA",
            QFile::encodeName(TunnelServiceHarness::serviceDirectory(processRoot()) + QStringLiteral("/users/0")));
        // Both lists grow in the order the events arrive and drop no repeats, so a test can take
        // front() as the first status, back() as the latest, and count() as proof that a status
        // came exactly once. Other event types are ignored.
        subscription = EventBus::shared().subscribe([this](const AppEvent& event) {
            if (const auto* status = std::get_if<AppEvents::vpnStatus>(&event))
                statuses.push_back(status->status);
            if (const auto* traffic = std::get_if<AppEvents::vpnTraffic>(&event))
                traffic_.append(*traffic);
        });
    }

    // GoogleTest calls this even when SetUp() skipped or start() failed half way, so endRuntime()
    // has to cope with a manager and runtime that were never made.
    void TearDown() override { endRuntime(); }

    // Must run before anything else in a test touches harness, service, manager or runtime. Its
    // ASSERTs return only from this method, so callers wrap it in ASSERT_NO_FATAL_FAILURE; without
    // that the test body would go on with null pointers.
    void start(bool withServer = true, const OpenVPNTestServer::Options& base = {})
    {
        TunnelServiceHarness::Options options { base, withServer, QStringLiteral(ZARVO_TEST_OPENSSL_MODULES) };
        // The credentials are set on the copy held in options, after base went in, so they replace
        // whatever user name and password a test put in base.
        options.server.username = commonName;
        options.server.password = oneTimeCode;
        auto started = TunnelServiceHarness::start(processRoot(), options);
        ASSERT_TRUE(started) << started.error().toStdString();
        // The service is held apart from the harness so that a test can end the service alone
        // while the namespaces and the server stay up.
        harness = std::move(started->harness);
        service = std::move(started->service);
        // SetUp() spelled this directory out by hand before the service existed. If the service's
        // own answer differed, profiles and logs would lie outside the directory the service
        // grants this user, and later failures would be hard to place.
        ASSERT_EQ(AppPaths::root(), service->dataRootFor(0));
        // The runtime's threads start from here, so they see the tunnel's devices.
        ASSERT_TRUE(harness->enterClientNamespace());
        makeRuntime();
    }

    // The link pushes nothing more into the runtime that goes.
    void endRuntime()
    {
        // A disconnect still queued hears the tunnel stop only over the link: it runs before the link closes
        // rather than waiting out its limit.
        if (runtime)
            runtime->drainQueues();
        // The order matters: first the manager's signals are cut, then the link is closed, and
        // only then is the runtime they deliver to destroyed. After that control goes, because the
        // runtime was built on it. On the first call from start() all of these are null and
        // nothing happens.
        if (manager) {
            QObject::disconnect(manager.get(), nullptr, nullptr, nullptr);
            // A push its thread may be delivering still reaches the runtime: the link's end waits for it, as the
            // client's own end does.
            manager->closeLink();
        }
        runtime.reset();
        control.reset();
    }

    // Also plays a client restart: called a second time, it ends the old runtime and builds a
    // fresh one against the same running service, without asking for the tunnel to be stopped.
    void makeRuntime()
    {
        // Has to come first. The assignments below destroy the old manager and installer, which
        // the old control and runtime were built on.
        endRuntime();
        manager = std::make_unique<NETunnelManager>(TunnelProviderManager(service->socketPath()));
        manager->setSettlePause(10ms);
        installer = std::make_unique<SystemExtensionInstaller>(std::make_unique<ApprovedTunnelService>(), false);
        control = std::make_unique<ServiceTunnelControl>(*installer, *manager);
        runtime = std::make_unique<VPNRuntime>(*control, ConnectionHooks {}, statusStore, notifier);
        // Connected last, so a push finds a fully built runtime.
        deliverTunnelPushes(*manager, *runtime);
    }

    // Writes the text to the same path each time, replacing an earlier profile, and returns the
    // record built from it. The checks are EXPECTs because a GoogleTest ASSERT can only be used in
    // a function returning void; after a failure the caller gets an empty record and the test is
    // already marked as failed.
    ProfileRecord writeProfile(const QByteArray& text)
    {
        const QString path
            = AppPaths::config() + QStringLiteral("/c1/user@example.com/") + commonName + QStringLiteral(".ovpn");
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size());
        // Closing flushes QFile's buffer, so the whole profile is on disk before the path is
        // handed to buildRecord().
        file.close();
        const auto record = Profiles::buildRecord(path, std::nullopt);
        EXPECT_TRUE(record.has_value());
        return record.value_or(ProfileRecord {});
    }

    // Prepending reverses the order of notifier.all(): records A, B, C of one severity come back
    // as C, B, A. Tests that use first() depend on this order.
    QStringList messages(Severity severity) const
    {
        QStringList texts;
        for (const NotificationRecord& record : notifier.all()) {
            if (record.severity == severity)
                texts.prepend(record.message);
        }
        return texts;
    }

    // Reads the whole file again on each call, so it can be polled inside waitUntil(). Skipping
    // empty parts makes last() a real line: "a\nb\n" gives a and b, not a trailing empty string. A
    // missing session log gives no lines to call last() on, so use that only once openvpn has
    // logged something.
    QStringList tunnelLog() const
    {
        return QString::fromUtf8(readFixtureFile(runtime->session().logPath))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Streamed into assertions, where GoogleTest evaluates it only on failure, so passing checks
    // read no files. It dereferences both runtime and service, so it can't be used after a test
    // has reset the service.
    std::string diagnostics() const
    {
        return ("statuses: " + QString::fromStdString(testing::PrintToString(statuses)) + "\ntunnel log:\n"
            + tunnelLog().join(QLatin1Char('\n')) + "\nservice:\n"
            + QString::fromUtf8(readFixtureFile(service->logPath())).right(3000))
            .toStdString();
    }

    // Ends the session the way the user's power button does.
    bool disconnectAndWait()
    {
        const std::uint64_t token = runtime->prepareDisconnect();
        return runtime->completeDisconnect(token, true);
    }

    // Members are destroyed in reverse order of declaration: runtime before control, control
    // before installer and manager, and those before the service and the harness. Keep that order
    // when adding members.
    VPNStatusStore statusStore;
    RecordingNotifier notifier;
    std::unique_ptr<NetnsTunnelHarness> harness;
    std::unique_ptr<ZarvoTunnelProcess> service;
    std::unique_ptr<NETunnelManager> manager;
    std::unique_ptr<SystemExtensionInstaller> installer;
    std::unique_ptr<ServiceTunnelControl> control;
    std::unique_ptr<VPNRuntime> runtime;
    EventBus::Subscription subscription;
    Statuses statuses;
    QList<AppEvents::vpnTraffic> traffic_;
};

TEST_F(VPNRuntimeE2E, connects_countsTraffic_describesTheSession_andDisconnects)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const ProfileRecord profile = writeProfile(harness->clientProfile());
    // Success here means only that the attempt was started. A wrong code or an untrusted server
    // also passes this check and shows up later as a status and a notification.
    const auto connected = runtime->connect(profile, oneTimeCode);
    ASSERT_TRUE(connected) << connected.error().description().toStdString();
    ASSERT_TRUE(waitUntil([&] { return std::ranges::count(statuses, VPNRuntimeStatus::connected) > 0; }))
        << diagnostics();
    EXPECT_EQ(statuses.front(), VPNRuntimeStatus::connecting);
    EXPECT_TRUE(runtime->session().isConnected());
    EXPECT_FALSE(runtime->session().isConnecting());
    EXPECT_EQ(statusStore.current()->connection, QStringLiteral("CONNECTED"));

    // The counters grow with traffic through the tunnel.
    ASSERT_TRUE(waitUntil([&] { return !traffic_.isEmpty(); }));
    // A copy, not a reference, because the list keeps growing while the pings run.
    const AppEvents::vpnTraffic first = traffic_.last();
    ASSERT_TRUE(harness->runInClient(QStringLiteral("/usr/bin/ping"),
        { QStringLiteral("-c"), QStringLiteral("3"), QStringLiteral("-i"), QStringLiteral("0.2"), QStringLiteral("-W"),
            QStringLiteral("2"), QString::fromLatin1(OpenVPNTestServer::tunnelAddress) }));
    // Three echo packets of 84 bytes each, which is ping's default 56 bytes of data plus 8 of ICMP
    // header and 20 of IPv4 header, make 252. Both directions must grow by more than that, since
    // requests go up and replies come down.
    EXPECT_TRUE(waitUntil([&] {
        return traffic_.last().totalDownload > first.totalDownload + 3 * 84
            && traffic_.last().totalUpload > first.totalUpload + 3 * 84;
    }));

    // The interface name can arrive after the connected status, and the details below are read
    // only once, so it is waited for first.
    ASSERT_TRUE(waitUntil([&] { return runtime->session().interfaceName.startsWith(QLatin1String("tun")); }));
    const ConnectionData details = runtime->connectionData();
    QStringList keys;
    for (const auto& [key, value] : details)
        keys.append(key);
    // Compares names and order exactly, so adding, renaming or moving a row in connectionData()
    // means changing this list too.
    EXPECT_EQ(keys,
        (QStringList { "Connection Name", "Network Adapter", "Local IP", "Subnet Mask", "DNS Servers", "MTU",
            "Server public IP", "Port", "Protocol", "Encryption Algorithm", "Integrity Algorithm", "TLS",
            "Session Duration", "Bytes in", "Bytes out", "Total bytes in", "Total bytes Out", "KEM", "Quantum Safe",
            "OpenVPN" }));
    // Kept past the disconnect, where the same name is used to check that the device is gone.
    const QString device = valueOf(details, QStringLiteral("Connection Name"));
    EXPECT_TRUE(VPNRuntime::tunnelInterfaceNames().contains(device));
    EXPECT_EQ(valueOf(details, QStringLiteral("Local IP")), QStringLiteral("198.19.0.2"));
    EXPECT_EQ(VPNRuntime::tunnelIPv4(device), QStringLiteral("198.19.0.2"));
    EXPECT_NE(valueOf(details, QStringLiteral("MTU")), QStringLiteral("Unknown"));
    EXPECT_EQ(valueOf(details, QStringLiteral("Server public IP")), QStringLiteral("198.18.0.1"));
    EXPECT_EQ(valueOf(details, QStringLiteral("Protocol")), QStringLiteral("udp"));
    // Negotiated on the data channel, as openvpn logged it.
    EXPECT_TRUE(QStringList(
        { QStringLiteral("AES-256-GCM"), QStringLiteral("AES-128-GCM"), QStringLiteral("CHACHA20-POLY1305") })
                    .contains(valueOf(details, QStringLiteral("Encryption Algorithm"))))
        << valueOf(details, QStringLiteral("Encryption Algorithm")).toStdString();
    EXPECT_EQ(valueOf(details, QStringLiteral("Quantum Safe")), QStringLiteral("False"));
    EXPECT_TRUE(valueOf(details, QStringLiteral("OpenVPN")).startsWith(QLatin1String("OpenVPN 2.6")))
        << valueOf(details, QStringLiteral("OpenVPN")).toStdString();
    EXPECT_GT(valueOf(details, QStringLiteral("Total bytes in")).toLongLong(), 0);

    EXPECT_TRUE(disconnectAndWait()) << diagnostics();
    // Counted after the disconnect, so it covers the whole session: a repeated connected event at
    // any point would make this 2.
    EXPECT_EQ(std::ranges::count(statuses, VPNRuntimeStatus::connected), 1) << diagnostics();
    EXPECT_TRUE(waitUntil([&] { return statuses.back() == VPNRuntimeStatus::disconnected; }));
    EXPECT_FALSE(runtime->session().isConnected());
    EXPECT_EQ(runtime->session().phase, VPNPhase::idle);
    EXPECT_TRUE(tunnelLog().last().endsWith(QLatin1String(" Connection terminated."))) << diagnostics();
    EXPECT_FALSE(VPNRuntime::tunnelInterfaceNames().contains(device));
    EXPECT_EQ(messages(Severity::success), QStringList { QStringLiteral("Connection successful.") });
}

TEST_F(VPNRuntimeE2E, unknownServerCertificate_isReportedAndTornDown)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ClientProfileOptions options;
    // The client is given a different CA from the one behind the server's certificate, so the
    // handshake fails on the client's side.
    options.trustOtherCa = true;
    const auto connected = runtime->connect(writeProfile(harness->clientProfile(options)), oneTimeCode);
    ASSERT_TRUE(connected);
    ASSERT_TRUE(waitUntil([&] { return std::ranges::count(statuses, VPNRuntimeStatus::disconnected) > 0; }))
        << diagnostics();
    EXPECT_TRUE(waitUntil([&] { return !messages(Severity::error).isEmpty(); }));
    EXPECT_EQ(
        messages(Severity::error), QStringList { QStringLiteral("Failed to connect due to a TLS handshake error.") });
    EXPECT_EQ(statusStore.current()->connection, QStringLiteral("ERROR"));
    // Asks the service through a new manager instead of relying on what the runtime believes. If
    // the query fails, value_or() supplies connected, so an unanswered question counts as not
    // stopped and the wait goes on.
    EXPECT_TRUE(waitUntil([&] {
        return isStopped(TunnelProviderManager(service->socketPath()).status().value_or(NEVPNStatus::connected));
    }));
    EXPECT_FALSE(runtime->session().isConnected());
}

TEST_F(VPNRuntimeE2E, rejectedPassword_isReportedAndTornDown)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const auto connected = runtime->connect(writeProfile(harness->clientProfile()), QStringLiteral("000000"));
    ASSERT_TRUE(connected);
    ASSERT_TRUE(waitUntil([&] { return !messages(Severity::error).isEmpty(); })) << diagnostics();
    EXPECT_TRUE(messages(Severity::error).first().startsWith(QLatin1String("Authentication failed."))) << diagnostics();
    EXPECT_TRUE(waitUntil([&] { return std::ranges::count(statuses, VPNRuntimeStatus::disconnected) > 0; }))
        << diagnostics();
    EXPECT_EQ(statusStore.current()->issueMessage, QStringLiteral("AUTH FAILED"));
    EXPECT_EQ(std::ranges::count(statuses, VPNRuntimeStatus::connected), 0);
}

// openvpn that gives up before it reaches the tunnel service (here on an option value it refuses) is shown in
// its own words, where the person pressed connect and as a notification.
TEST_F(VPNRuntimeE2E, profileOpenVPNRefusesAtStart_isReportedInOpenVPNsOwnWords)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ClientProfileOptions options;
    options.extraLines = { QStringLiteral("remote-cert-tls zarvo-no-such-role") };
    const auto connected = runtime->connect(writeProfile(harness->clientProfile(options)), oneTimeCode);
    ASSERT_TRUE(connected) << connected.error().description().toStdString() << diagnostics();
    ASSERT_TRUE(waitUntil([&] { return !messages(Severity::error).isEmpty(); })) << diagnostics();
    EXPECT_TRUE(messages(Severity::error).first().contains(QLatin1String("--remote-cert-tls must be")))
        << diagnostics();
    EXPECT_TRUE(waitUntil([&] { return std::ranges::count(statuses, VPNRuntimeStatus::disconnected) > 0; }))
        << diagnostics();
    EXPECT_EQ(statusStore.current()->connection, QStringLiteral("ERROR")) << diagnostics();
    EXPECT_TRUE(
        statusStore.current()->issueMessage.value_or(QString()).contains(QLatin1String("--remote-cert-tls must be")))
        << diagnostics();
    EXPECT_EQ(std::ranges::count(statuses, VPNRuntimeStatus::connected), 0);
}

// A refused connection (an ICMP error anyone can send in the server's name) ends nothing by itself: openvpn's own TLS
// timeout ends the attempt, as a server that did not answer.
TEST_F(VPNRuntimeE2E, serverNotThere_isReportedAndTornDown)
{
    // No server is started, but the namespaces and the service are there as usual.
    ASSERT_NO_FATAL_FAILURE(start(false));
    ClientProfileOptions options;
    // Sets openvpn's limit for completing the TLS handshake to 3 seconds in place of its default
    // 60, so the attempt ends within the test's wait.
    options.extraLines = { QStringLiteral("hand-window 3") };
    const auto connected = runtime->connect(writeProfile(harness->clientProfile(options)), oneTimeCode);
    ASSERT_TRUE(connected);
    ASSERT_TRUE(waitUntil([&] { return std::ranges::count(statuses, VPNRuntimeStatus::disconnected) > 0; }))
        << diagnostics();
    EXPECT_TRUE(waitUntil([&] { return !messages(Severity::error).isEmpty(); }));
    EXPECT_EQ(messages(Severity::error),
        QStringList {
            QStringLiteral("The VPN server did not answer. Check that this computer is connected to the "
                           "network, or ask your network administrator whether the VPN server is running.") });
    EXPECT_EQ(statusStore.current()->issueMessage, QStringLiteral("Server did not answer."));
    // Shows that the refusal really reached openvpn during this attempt, while the message above
    // still speaks of a server that did not answer.
    EXPECT_TRUE(std::ranges::any_of(tunnelLog(), [](const QString& line) {
        return line.endsWith(QLatin1String("Transport Error: Connection refused"));
    })) << diagnostics();
    EXPECT_TRUE(waitUntil([&] { return tunnelLog().last().endsWith(QLatin1String(" Connection terminated.")); }))
        << diagnostics();
    EXPECT_FALSE(runtime->session().isConnecting());
}

// The product's provider brings the registered ML-KEM groups, not the older experimental names.
TEST_F(VPNRuntimeE2E, postQuantumGroupProfile_warnsThatTheTunnelCannotProvideIt)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ClientProfileOptions options;
    options.extraLines = { QStringLiteral("tls-groups x448_mlkem768") };
    const auto connected = runtime->connect(writeProfile(harness->clientProfile(options)), oneTimeCode);
    ASSERT_TRUE(connected);
    // Read without waiting: the warning has to be out by the time connect() returns, before
    // openvpn's own failure arrives.
    EXPECT_EQ(messages(Severity::warning),
        QStringList { QStringLiteral("This profile asks for x448_mlkem768, which the OpenVPN in use does not "
                                     "provide, so the connection will fail. Ask your administrator for a profile "
                                     "with a classical key exchange.") });
    // As the warning says: openvpn cannot set the group, and the connect ends without a tunnel in openvpn's words.
    EXPECT_TRUE(waitUntil([&] { return !messages(Severity::error).isEmpty(); })) << diagnostics();
    // value(0) gives an empty string when the list is empty, where first() would not be allowed.
    // That matters because the wait above is an EXPECT and lets the test go on.
    EXPECT_TRUE(messages(Severity::error)
                    .value(0)
                    .contains(QStringLiteral("Failed to set allowed TLS group list: x448_mlkem768")))
        << diagnostics();
    EXPECT_EQ(std::ranges::count(statuses, VPNRuntimeStatus::connected), 0);
}

// One server setup and the values the details must then show. The texts are string literals, which
// live as long as the program, so plain pointers are enough.
struct GroupServerCase
{
    // Becomes part of the test's name, so it must be unique among the cases and use only letters,
    // digits and underscores.
    const char* name;
    bool withProvider;
    const char* kem;
    const char* quantumSafe;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GroupServerCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const GroupServerCase& c, std::ostream* out)
{
    *out << c.name;
}

// Adds only the parameter interface, because VPNRuntimeE2E already derives from ::testing::Test;
// TestWithParam would bring in a second Test base.
class VPNRuntimeGroupE2E : public VPNRuntimeE2E, public ::testing::WithParamInterface<GroupServerCase>
{
};

// A hybrid-first profile: the details name the group the handshake used and whether it is quantum safe.
TEST_P(VPNRuntimeGroupE2E, hybridFirstProfile_detailsNameTheGroupTheServerAgreedTo)
{
    OpenVPNTestServer::Options server;
    // Only the server changes between the cases; the client profile below always offers
    // X25519MLKEM768 first and X25519 second. With the provider both sides list the hybrid group
    // and the details must say True. Without it the server keeps its defaults, and the expected
    // agreement is the second choice, X25519, with False.
    if (GetParam().withProvider)
        server.extraLines = { QStringLiteral("providers default ") + QStringLiteral(ZARVO_TEST_OPENSSL_MODULES)
                + QStringLiteral("/zarvopqc.so"),
            QStringLiteral("tls-groups X25519MLKEM768:X25519") };
    ASSERT_NO_FATAL_FAILURE(start(true, server));
    ClientProfileOptions options;
    options.extraLines = { QStringLiteral("tls-groups X25519MLKEM768:X25519") };
    const auto connected = runtime->connect(writeProfile(harness->clientProfile(options)), oneTimeCode);
    ASSERT_TRUE(connected) << connected.error().description().toStdString();
    ASSERT_TRUE(waitUntil([&] { return std::ranges::count(statuses, VPNRuntimeStatus::connected) > 0; }))
        << diagnostics();
    // Holds in both cases: the tunnel's own openvpn can provide the hybrid group, so asking for it
    // is no reason to warn, even when the server settles on the classical one.
    EXPECT_TRUE(messages(Severity::warning).isEmpty());
    const ConnectionData details = runtime->connectionData();
    EXPECT_EQ(valueOf(details, QStringLiteral("KEM")), QLatin1String(GetParam().kem)) << diagnostics();
    EXPECT_EQ(valueOf(details, QStringLiteral("Quantum Safe")), QLatin1String(GetParam().quantumSafe));
    EXPECT_TRUE(disconnectAndWait()) << diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Servers, VPNRuntimeGroupE2E,
    ::testing::Values(GroupServerCase { "withProvider", true, "X25519MLKEM768", "True" },
        GroupServerCase { "withoutProvider", false, "X25519", "False" }),
    [](const ::testing::TestParamInfo<GroupServerCase>& info) { return std::string(info.param.name); });

TEST_F(VPNRuntimeE2E, tunnelLeftUpByTheService_isReadoptedAtLaunch_andDisconnects)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const ProfileRecord profile = writeProfile(harness->clientProfile());
    ASSERT_TRUE(runtime->connect(profile, oneTimeCode));
    ASSERT_TRUE(waitUntil([&] { return std::ranges::count(statuses, VPNRuntimeStatus::connected) > 0; }))
        << diagnostics();

    // Makes sure the tunnel has carried something before the restart, so that the total checked
    // after it can't be zero merely because no traffic had flowed.
    ASSERT_TRUE(waitUntil([&] { return runtime->session().bytesReceived > 0; }));

    // The client quits without stopping the tunnel; a new one starts, with an idle session and no log yet.
    makeRuntime();
    ASSERT_EQ(runtime->session(), VPNSession {});
    // Drops what the first runtime caused, so the waits below can be met only by events that come
    // after the restart.
    statuses.clear();
    traffic_.clear();
    runtime->reconcileOnLaunch();
    // Checked straight after the call, without a wait: reconcileOnLaunch() has to have taken over
    // the running tunnel by the time it returns.
    EXPECT_TRUE(runtime->session().isConnected());
    EXPECT_NE(runtime->session().phase, VPNPhase::idle);
    // The new runtime was never given the profile, yet it must find its way back to the same log
    // file.
    EXPECT_EQ(runtime->session().logPath, Profiles::logURL(profile));
    // Equality with a one-element list, not a count: a connecting status, or a second connected
    // one, would fail this. Adopting a tunnel is not shown as a new attempt.
    ASSERT_TRUE(waitUntil([&] { return statuses == Statuses { VPNRuntimeStatus::connected }; }));
    ASSERT_TRUE(waitUntil([&] { return runtime->session().interfaceName.startsWith(QLatin1String("tun")); }));
    EXPECT_TRUE(waitUntil(
        [&] { return statusStore.current() && statusStore.current()->connection == QStringLiteral("CONNECTED"); }));
    // The service's totals run from the tunnel's start, so the relaunched client shows what it carried so far.
    ASSERT_TRUE(waitUntil([&] { return !traffic_.isEmpty(); }));
    EXPECT_GT(traffic_.first().totalDownload, 0);
    // Counts for the manager made by the second makeRuntime(), so the earlier client's connection
    // is not included.
    EXPECT_EQ(manager->link().connectionsOpened(), 1);

    EXPECT_TRUE(disconnectAndWait()) << diagnostics();
    EXPECT_TRUE(waitUntil([&] { return statuses.back() == VPNRuntimeStatus::disconnected; }));
    EXPECT_TRUE(tunnelLog().last().endsWith(QLatin1String(" Connection terminated.")));
    EXPECT_TRUE(isStopped(TunnelProviderManager(service->socketPath()).status().value_or(NEVPNStatus::connected)));
}

// An upgrade restarts the service, which takes the tunnel down: the client hears it on its one link at once.
TEST_F(VPNRuntimeE2E, serviceGoingAway_endsTheSessionAtOnce_andSaysWhatToDo)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(runtime->connect(writeProfile(harness->clientProfile()), oneTimeCode));
    ASSERT_TRUE(waitUntil([&] { return std::ranges::count(statuses, VPNRuntimeStatus::connected) > 0; }))
        << diagnostics();
    // Activation, save, start and every status and line since: one connection.
    EXPECT_EQ(manager->link().connectionsOpened(), 1);

    // The tests' other checks ask the service for its status; from here on there is none to ask,
    // and service is null. That is why the failure text below prints only the statuses, and why
    // the last check uses the manager's own currentStatus().
    service.reset();
    ASSERT_TRUE(waitUntil([&] { return statuses.back() == VPNRuntimeStatus::error; }))
        << testing::PrintToString(statuses);
    EXPECT_EQ(runtime->session().phase, VPNPhase::idle);
    EXPECT_EQ(statusStore.current()->issueMessage, VPNRuntime::serviceLostIssue);
    EXPECT_TRUE(isStopped(manager->currentStatus()));
}

TEST_F(VPNRuntimeE2E, noTunnelAtLaunch_leavesTheSessionIdle)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // A retry leaves the session coming up.
    runtime->applyEffects(
        LogClassification { "RECONNECTING", std::nullopt, "retry", std::nullopt, std::nullopt, std::nullopt },
        std::nullopt);
    ASSERT_TRUE(runtime->session().isConnecting());
    // With no tunnel running, the service's state wins over the session's: the reconnecting state
    // set up above must be reset to idle, not kept waiting for a tunnel that will not come.
    runtime->reconcileOnLaunch();
    EXPECT_EQ(runtime->session().phase, VPNPhase::idle);
    EXPECT_FALSE(runtime->session().isConnecting());
    EXPECT_EQ(runtime->session().bytesReceived, 0);
}

} // namespace
} // namespace zarvo::test
