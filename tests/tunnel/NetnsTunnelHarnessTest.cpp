/*
 * Tests the tunnel harness itself, as root: that a stock openvpn client can connect through it and
 * reach the server's tunnel address, that destroying it takes its namespaces and links away, and
 * that namespaces left by a dead process are cleared. Each test works on real kernel namespaces
 * and looks for them under /run/netns, independently of the harness's own bookkeeping. Without
 * root the tests are skipped.
 */
#include "NetnsTunnelHarness.h"
#include "FixtureProcess.h"
#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace zarvo::test {
namespace {

const char* const netnsReason = "makes network namespaces";

bool namespaceExists(const QString& name)
{
    // The ip tool keeps one entry here for each named namespace, so the entry's presence shows
    // whether the namespace still exists.
    return QFileInfo::exists(QStringLiteral("/run/netns/") + name);
}

// A plain openvpn client reaches the harness server through the veth link and carries traffic.
TEST(NetnsTunnelHarness, plainOpenVPNClient_connectsAndCarriesTraffic)
{
    ZARVO_SKIP_UNLESS_ROOT(netnsReason);
    const QString directory = processRoot() + QStringLiteral("/harness");
    auto harness = NetnsTunnelHarness::create(directory);
    ASSERT_TRUE(harness) << harness.error().toStdString();
    const NetnsTunnelHarness& h = **harness;

    const QString profilePath = directory + QStringLiteral("/client.ovpn");
    const QString credentialsPath = directory + QStringLiteral("/credentials");
    const QString clientLog = directory + QStringLiteral("/client.log");
    QFile profile(profilePath);
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly) && profile.write(h.clientProfile()) > 0);
    // Closing flushes the buffered bytes to disk; the client started below would otherwise find an
    // incomplete profile.
    profile.close();
    QFile credentials(credentialsPath);
    ASSERT_TRUE(credentials.open(QIODevice::WriteOnly) && credentials.write("zarvo-test-client\n123456\n") > 0);
    credentials.close();

    // The client is started through the ip tool inside the client namespace, so its only way to
    // the server is the harness's link.
    auto client = startDaemon(NetnsPair::ipTool(),
        NetnsPair::execArguments(h.netns().clientNamespace(), QStringLiteral("/usr/sbin/openvpn"),
            { QStringLiteral("--config"), profilePath, QStringLiteral("--auth-user-pass"), credentialsPath }),
        clientLog);
    QDeadlineTimer deadline(waitCeiling);
    while (!readFixtureFile(clientLog).contains("Initialization Sequence Completed") && !deadline.hasExpired())
        client->waitForFinished(50);
    ASSERT_TRUE(readFixtureFile(clientLog).contains("Initialization Sequence Completed"))
        << readFixtureFile(clientLog).toStdString() << "\n--- server\n"
        << h.server()->log().toStdString();

    // The target is the server's address inside the tunnel, so a reply shows that packets pass in
    // both directions, which the log line alone does not.
    auto ping = h.runInClient(QStringLiteral("/usr/bin/ping"),
        { QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-i"), QStringLiteral("0.2"), QStringLiteral("-W"),
            QStringLiteral("2"), QString::fromLatin1(OpenVPNTestServer::tunnelAddress) });
    EXPECT_TRUE(ping) << ping.error().toStdString();
    stopDaemon(*client);
}

TEST(NetnsTunnelHarness, destroyingTheHarness_removesNamespacesAndServer)
{
    ZARVO_SKIP_UNLESS_ROOT(netnsReason);
    auto harness = NetnsTunnelHarness::create(processRoot() + QStringLiteral("/harness"));
    ASSERT_TRUE(harness) << harness.error().toStdString();
    // The names are kept as strings because the harness that knows them is gone by the time they
    // are checked.
    const QString server = (*harness)->netns().serverNamespace();
    const QString client = (*harness)->netns().clientNamespace();
    ASSERT_TRUE(namespaceExists(server));
    ASSERT_TRUE(namespaceExists(client));

    // The arrow reaches the smart pointer inside the expected, so this destroys the harness
    // itself. The expected still holds a value afterwards, but a null pointer that must not be
    // followed.
    harness->reset();

    EXPECT_FALSE(namespaceExists(server));
    EXPECT_FALSE(namespaceExists(client));
    auto links = runTool(NetnsPair::ipTool(), { QStringLiteral("-br"), QStringLiteral("link") });
    ASSERT_TRUE(links);
    // Link names carry the process id, so for process 4321 the listing must not contain zs4321.
    // Links of test processes running in parallel do not disturb the check.
    EXPECT_FALSE(links->contains(QByteArray("zs") + QByteArray::number(QCoreApplication::applicationPid())));
}

// A test process killed halfway leaves its namespaces; the next harness removes them.
TEST(NetnsTunnelHarness, leftoversOfADeadTestProcess_areRemoved)
{
    ZARVO_SKIP_UNLESS_ROOT(netnsReason);
    // A process id that cannot be running: above the kernel's pid_max ceiling.
    const QString stale = QStringLiteral("zarvo-e2e-9999999-server");
    // Made with the ip tool directly, so no harness object owns it and only the cleanup under test
    // can remove it.
    ASSERT_TRUE(runTool(NetnsPair::ipTool(), { QStringLiteral("netns"), QStringLiteral("add"), stale }));
    ASSERT_TRUE(namespaceExists(stale));

    NetnsPair::removeLeftovers();

    EXPECT_FALSE(namespaceExists(stale));
}

} // namespace
} // namespace zarvo::test
