// One user floods the real tunnel service (saves of a large configuration, replies left unread, half-sent frames) while
// another user's status calls and new connections are answered: real processes of two users the test makes, each as
// the client would wait for the service.

#include "AuthorisationFixtures.h"
#include "HelperDaemonProcess.h"
#include "RefusalChurn.h"
#include "TestSupport.h"
#include "ZarvoTunnelProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unistd.h>

namespace zarvo::test {
namespace {

class TunnelServiceFloodTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZARVO_SKIP_UNLESS_ROOT("the test makes users and runs the tunnel service's clients as them");
        ASSERT_TRUE(m_flooder.made() && m_other.made());
        ASSERT_TRUE(m_folder.isValid());
        reachable(m_folder.path());
        auto started = ZarvoTunnelProcess::start(nullptr,
            { binDirectory() + QStringLiteral("/ZarvoTunnel"), buildTrustedSignerKey(),
                m_folder.path() + QStringLiteral("/service") });
        ASSERT_TRUE(started) << started.error().toStdString();
        m_service = std::move(*started);
        reachable(m_folder.path() + QStringLiteral("/service"));
        m_client = copyTestClient(m_folder.path(), QStringLiteral("client-copy"), true);
        // The other user's own copy, which they could change: the service reads it at each of its connections.
        const QString own = m_folder.path() + QStringLiteral("/other");
        ASSERT_TRUE(QDir().mkpath(own));
        m_othersClient = copyTestClient(own, QStringLiteral("client"), true);
        for (const QString& path : { own, m_othersClient, m_othersClient + QStringLiteral(".sig") })
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), m_other.uid(), m_other.gid()), 0);
    }

    static void reachable(const QString& path)
    {
        QFile::setPermissions(path,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    }

    QJsonObject run(const QString& program, const QStringList& arguments, uint asUid)
    {
        return runHelperClient(
            program, QStringList { QStringLiteral("--tunnel"), m_service->socketPath() } + arguments, asUid);
    }

    // Every one of the other user's calls answered within the time the client waits for it.
    void expectOthersAnswered(const QStringList& arguments, const QString& program)
    {
        const QJsonObject outcome = run(program, arguments, m_other.uid());
        EXPECT_TRUE(outcome.contains("ms") && outcome.value("failures").toArray().isEmpty())
            << qPrintable(QJsonDocument(outcome).toJson());
    }

    LocalUser m_flooder { QStringLiteral("tf") };
    LocalUser m_other { QStringLiteral("to") };
    QTemporaryDir m_folder { QDir::tempPath() + QStringLiteral("/zarvo-tunnel-flood-XXXXXX") };
    std::unique_ptr<ZarvoTunnelProcess> m_service;
    QString m_client;
    QString m_othersClient;
};

TEST_F(TunnelServiceFloodTest, AnotherUsersStatusAndAdmissionAreAnsweredWhileOneUserFloods)
{
    // A configuration a client may save, with a profile of 100 KiB in the provider's dictionary.
    const QJsonObject configuration { { "providerBundleIdentifier", "com.tessarivane.vpn.client.tunnel" },
        { "serverAddress", "198.18.0.1" },
        { "providerConfiguration", QJsonObject { { "profile", QString(100 << 10, 'x') } } },
        { "localizedDescription", "flood" }, { "enabled", true }, { "onDemandEnabled", false } };
    const QString save = QString::fromUtf8(
        QJsonDocument(QJsonObject { { "configuration", configuration } }).toJson(QJsonDocument::Compact));
    // Saved once, so that each load answers with it.
    const QJsonObject saved = run(m_client, { "latency", "1", "save", save }, m_flooder.uid());
    ASSERT_EQ(saved.value("failures").toArray(), QJsonArray()) << qPrintable(QJsonDocument(saved).toJson());
    struct Case
    {
        const char* name;
        QStringList flood;
    };
    const Case cases[] = {
        { "saves on 64 connections", { "flood", "64", "save", save } },
        { "stops on 64 connections", { "flood", "64", "stop", "{}" } },
        { "log reads on 64 connections", { "flood", "64", "readLog", "{}" } },
        { "loads never read on 64 connections", { "unread", "64", "16", "load", "{}" } },
        { "half-sent frames on 64 connections", { "half-frames", "64" } },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ProcessAs flood(m_flooder.uid(), m_flooder.gid(), m_client,
            QStringList { QStringLiteral("--tunnel"), m_service->socketPath() } + testCase.flood);
        ASSERT_TRUE(waitUntil([&] { return flood.process().canReadLine(); }, 60s))
            << flood.process().readAllStandardError().toStdString();
        EXPECT_GT(QJsonDocument::fromJson(flood.process().readLine()).object().value("admitted").toInt(), 0);
        for (int round = 0; round < 3; ++round) {
            expectOthersAnswered({ "latency", "10", "status", "{}" }, m_client);
            expectOthersAnswered({ "admission", "1" }, m_othersClient);
        }
        flood.process().closeWriteChannel();
        EXPECT_TRUE(flood.process().waitForFinished(30000));
    }
}

// An unsigned program forks a client per try, 4 at a time: each child is refused, the log gets one line of them all,
// and another user's calls are answered meanwhile.
TEST_F(TunnelServiceFloodTest, AForkingUnsignedClientAddsOneLogLineAndKeepsNoOneWaiting)
{
    const QString refused = QStringLiteral("refused a client: permission denied: client is not signed: ")
        + QFileInfo(QStringLiteral("/usr/bin/python3")).canonicalFilePath();
    const auto log = [&] {
        QFile file(m_service->logPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    ProcessAs churn(m_flooder.uid(), m_flooder.gid(), QStringLiteral("/usr/bin/python3"),
        { QStringLiteral("-c"), refusalChurn, m_service->socketPath(), QStringLiteral("1000000"), QStringLiteral("30"),
            QStringLiteral("120") });
    ASSERT_TRUE(waitUntil([&] { return log().contains(refused); }));
    for (int round = 0; round < 3; ++round) {
        expectOthersAnswered({ "latency", "10", "status", "{}" }, m_client);
        expectOthersAnswered({ "admission", "1" }, m_othersClient);
    }
    // The churn ends once the calls beside it were answered and it has made its 120 children.
    churn.process().closeWriteChannel();
    ASSERT_TRUE(waitUntil([&] { return churn.process().state() == QProcess::NotRunning; }));
    EXPECT_GT(churn.process().readAllStandardOutput().trimmed().toInt(), 100);
    // The window's end, should the churn outlast it, adds the one line that tells the count.
    EXPECT_LE(log().count(QStringLiteral("refused a client")), 2) << qPrintable(log());
}

} // namespace
} // namespace zarvo::test
