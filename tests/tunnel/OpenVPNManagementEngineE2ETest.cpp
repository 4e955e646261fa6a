#include "FixtureProcess.h"
#include "NetnsTunnelHarness.h"
#include "RecordingEngineDelegate.h"
#include "TestSupport.h"
#include "ZarvoTunnel/Core/OpenVPNManagementEngine.h"

#include <gtest/gtest.h>

namespace zarvo::test {
namespace {

using Name = TunnelEvent::Name;

const QString username = QStringLiteral("zarvo-test-client");
const QString password = QStringLiteral("pw-7f3a9c");

// The engine runs openvpn in the client namespace of a fresh harness; the server checks the pair above.
class OpenVPNManagementEngineE2E : public ::testing::Test
{
protected:
    void SetUp() override { ZARVO_SKIP_UNLESS_ROOT("runs openvpn in network namespaces"); }

    void startHarness(bool withServer = true)
    {
        OpenVPNTestServer::Options options;
        options.username = username;
        options.password = password;
        auto created = NetnsTunnelHarness::create(processRoot() + QStringLiteral("/harness"), options, withServer);
        ASSERT_TRUE(created) << created.error().toStdString();
        harness = std::move(*created);
        auto entered = harness->enterClientNamespace();
        ASSERT_TRUE(entered) << entered.error().toStdString();
        engine = std::make_unique<OpenVPNManagementEngine>(processRoot() + QStringLiteral("/run"));
        engine->setDelegate(&delegate);
    }

    void TearDown() override
    {
        if (engine && engine->isRunning()) {
            engine->disconnect();
            waitUntil([&] { return !engine->isRunning(); });
        }
        engine.reset();
    }

    std::string diagnostics() const
    {
        return ("events: " + delegate.eventNames().join(QLatin1Char(' ')) + "\nlog:\n"
            + delegate.lines.join(QLatin1Char('\n')))
            .toStdString();
    }

    std::unique_ptr<NetnsTunnelHarness> harness;
    RecordingEngineDelegate delegate;
    std::unique_ptr<OpenVPNManagementEngine> engine;
};

TEST_F(OpenVPNManagementEngineE2E, connects_carriesTraffic_andStops)
{
    ASSERT_NO_FATAL_FAILURE(startHarness());
    ASSERT_TRUE(engine->connect(QString::fromUtf8(harness->clientProfile()), username, password));
    ASSERT_TRUE(waitUntil([&] { return delegate.hasEvent(Name::connected); })) << diagnostics();

    const QStringList names = delegate.eventNames();
    EXPECT_EQ(names.first(), QStringLiteral("CONNECTING"));
    EXPECT_LT(names.indexOf(QStringLiteral("ASSIGN_IP")), names.indexOf(QStringLiteral("CONNECTED")));
    EXPECT_EQ(delegate.firstEvent(Name::assignIP)->info(), QStringLiteral("198.19.0.2"));
    // The server learns the client build from the peer info, where openvpn 2.6 writes a space as "_".
    EXPECT_EQ(readFixtureFile(harness->server()->peerGuiVersionPath()), QByteArray("ZarvoClient_macOS\n"));

    const QString device = engine->interfaceName();
    ASSERT_FALSE(device.isEmpty());
    EXPECT_TRUE(runTool(QStringLiteral("/usr/sbin/ip"), { QStringLiteral("link"), QStringLiteral("show"), device }));

    const TunnelStatistics before = engine->statistics();
    ASSERT_TRUE(runTool(QStringLiteral("/usr/bin/ping"),
        { QStringLiteral("-c"), QStringLiteral("3"), QStringLiteral("-i"), QStringLiteral("0.2"), QStringLiteral("-W"),
            QStringLiteral("2"), QString::fromLatin1(OpenVPNTestServer::tunnelAddress) }));
    // Byte counts arrive once a second.
    EXPECT_TRUE(waitUntil([&] {
        const TunnelStatistics now = engine->statistics();
        return now.bytesIn > before.bytesIn && now.bytesOut > before.bytesOut && now.packetsIn >= before.packetsIn + 3
            && now.packetsOut >= before.packetsOut + 3;
    })) << "before "
        << before.bytesIn << "/" << before.bytesOut << " " << before.packetsIn << "/" << before.packetsOut << " now "
        << engine->statistics().bytesIn << "/" << engine->statistics().bytesOut << " " << engine->statistics().packetsIn
        << "/" << engine->statistics().packetsOut;

    engine->disconnect();
    ASSERT_TRUE(waitUntil([&] { return delegate.hasEvent(Name::disconnected); })) << diagnostics();
    EXPECT_FALSE(delegate.firstEvent(Name::disconnected)->fatal());
    EXPECT_FALSE(engine->isRunning());
    EXPECT_FALSE(runTool(QStringLiteral("/usr/sbin/ip"), { QStringLiteral("link"), QStringLiteral("show"), device }));
    for (const QString& line : delegate.lines) {
        EXPECT_FALSE(line.contains(password)) << line.toStdString();
    }
}

TEST_F(OpenVPNManagementEngineE2E, rejectedPassword_endsInAuthFailed)
{
    ASSERT_NO_FATAL_FAILURE(startHarness());
    ASSERT_TRUE(engine->connect(QString::fromUtf8(harness->clientProfile()), username, QStringLiteral("000000")));
    ASSERT_TRUE(waitUntil([&] { return delegate.hasEvent(Name::disconnected); })) << diagnostics();
    ASSERT_TRUE(delegate.hasEvent(Name::authFailed)) << diagnostics();
    EXPECT_FALSE(delegate.hasEvent(Name::connected));
    EXPECT_TRUE(delegate.firstEvent(Name::disconnected)->fatal());
    EXPECT_EQ(std::count_if(delegate.events.cbegin(), delegate.events.cend(),
                  [](const TunnelEvent& event) { return event.name() == Name::authFailed; }),
        1)
        << diagnostics();
}

TEST_F(OpenVPNManagementEngineE2E, unknownServerCertificate_reportsCertVerifyFail)
{
    ASSERT_NO_FATAL_FAILURE(startHarness());
    ClientProfileOptions options;
    options.trustOtherCa = true;
    ASSERT_TRUE(engine->connect(QString::fromUtf8(harness->clientProfile(options)), username, password));
    ASSERT_TRUE(waitUntil([&] { return delegate.hasEvent(Name::certVerifyFail); })) << diagnostics();
    EXPECT_FALSE(delegate.hasEvent(Name::connected));
    EXPECT_TRUE(delegate.firstEvent(Name::certVerifyFail)->info().contains(QLatin1String("certificate")));
}

TEST_F(OpenVPNManagementEngineE2E, serverNotThere_reportsTransportError)
{
    ASSERT_NO_FATAL_FAILURE(startHarness(false));
    ASSERT_TRUE(engine->connect(QString::fromUtf8(harness->clientProfile()), username, password));
    ASSERT_TRUE(waitUntil([&] { return delegate.hasEvent(Name::transportError); })) << diagnostics();
    EXPECT_EQ(delegate.firstEvent(Name::transportError)->info(), QStringLiteral("Connection refused"));
    EXPECT_FALSE(delegate.hasEvent(Name::connected));
}

} // namespace
} // namespace zarvo::test
