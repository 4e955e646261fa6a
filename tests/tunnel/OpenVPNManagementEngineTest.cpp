#include "ZarvoTunnel/Core/OpenVPNManagementEngine.h"
#include "RecordingEngineDelegate.h"
#include "TestSupport.h"
#include "TrustedModuleFolder.h"

#include <QDir>

#include <gtest/gtest.h>

namespace zarvo::test {
namespace {

using Name = TunnelEvent::Name;

class OpenVPNManagementEngineTest : public ::testing::Test
{
protected:
    void SetUp() override { engine.setDelegate(&delegate); }

    QString runtimeDirectory = processRoot() + QStringLiteral("/run");
    RecordingEngineDelegate delegate;
    OpenVPNManagementEngine engine { runtimeDirectory };
};

TEST_F(OpenVPNManagementEngineTest, profileWithUpScript_isRefusedBeforeOpenVPNRuns)
{
    const auto result = engine.connect(QStringLiteral("client\nremote 198.18.0.1\nup /tmp/x.sh\n"), "u", "p");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, TunnelEngineError::Code::profileRejected);
    EXPECT_EQ(result.error().description(),
        QStringLiteral("OpenVPN rejected this profile: the option \"up\" is not allowed (line 3)"));
    EXPECT_FALSE(engine.isRunning());
    EXPECT_TRUE(QDir(runtimeDirectory).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(OpenVPNManagementEngineTest, credentialsThatCouldInjectACommand_areRefusedBeforeOpenVPNRuns)
{
    struct Case
    {
        const char* name;
        QString username;
        QString password;
        QString error;
    };
    const Case cases[] = {
        { "line break in the password", QStringLiteral("u"), QStringLiteral("123\nsignal SIGTERM"),
            QStringLiteral("The password contains characters the VPN cannot take.") },
        { "overlong user name", QString(1007, QLatin1Char('A')) + QStringLiteral("Xsignal SIGTERM #"),
            QStringLiteral("p"), QStringLiteral("The user name is too long for the VPN (at most 256 bytes).") },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto result = engine.connect(QStringLiteral("client\n"), testCase.username, testCase.password);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, TunnelEngineError::Code::credentialsRefused);
        EXPECT_EQ(result.error().description(), testCase.error);
        EXPECT_FALSE(engine.isRunning());
        EXPECT_TRUE(QDir(runtimeDirectory).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }
}

// openvpn refuses a profile our filter lets through; the session ends with its reason, and the staged
// copy is gone.
TEST_F(OpenVPNManagementEngineTest, profileOpenVPNRejects_endsTheSessionWithItsReason)
{
    ASSERT_TRUE(engine.connect(QStringLiteral("client\ndev tun\nnobind\n"), "u", "p"));
    ASSERT_TRUE(engine.isRunning());
    ASSERT_TRUE(waitUntil([&] { return delegate.hasEvent(Name::disconnected); }));
    const TunnelEvent* end = delegate.firstEvent(Name::disconnected);
    EXPECT_TRUE(end->fatal());
    EXPECT_TRUE(end->info().contains(QLatin1String("Options error"))) << end->info().toStdString();
    EXPECT_FALSE(engine.isRunning());
    EXPECT_TRUE(QDir(runtimeDirectory).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

// openvpn refuses to load a provider module that is no library: the end says so in openvpn's own words, not
// with its closing "Exiting due to fatal error".
TEST_F(OpenVPNManagementEngineTest, providerOpenVPNCannotLoad_endsTheSessionWithOpenVPNsOwnLines)
{
    ZARVO_SKIP_UNLESS_ROOT("the module is trusted only in a folder root alone can change");
    TrustedModuleFolder place("not a library");
    ASSERT_TRUE(place.isValid());
    engine.setOpenSSLModules(place.folder());
    ASSERT_TRUE(engine.connect(QStringLiteral("client\ndev tun\nremote 198.18.0.1\n"), "u", "p"));
    ASSERT_TRUE(waitUntil([&] { return delegate.hasEvent(Name::disconnected); }));
    const TunnelEvent* end = delegate.firstEvent(Name::disconnected);
    EXPECT_TRUE(end->fatal());
    EXPECT_TRUE(end->info().contains(QLatin1String("failed to load provider '/proc/self/fd/")))
        << end->info().toStdString();
    EXPECT_FALSE(end->info().contains(QLatin1String("Exiting due to fatal error"))) << end->info().toStdString();
}

TEST_F(OpenVPNManagementEngineTest, idleEngine_hasZeroStatisticsAndIgnoresDisconnect)
{
    engine.disconnect();
    EXPECT_EQ(engine.statistics(), TunnelStatistics {});
    EXPECT_TRUE(delegate.events.isEmpty());
}

} // namespace
} // namespace zarvo::test
