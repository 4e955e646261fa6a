// One user floods the real helper (calls on many connections, or connections of a program that takes long to check)
// while another user's calls are served: real processes of two users the test makes.

#include "AuthorisationFixtures.h"
#include "HelperDaemonProcess.h"
#include "RefusalChurn.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace zarvo::test {
namespace {

// Beyond any pid the kernel hands out: a call on it ends at once.
constexpr qint64 noSuchPid = 1073741823;

class HelperFloodTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZARVO_SKIP_UNLESS_ROOT("the test makes users and runs the helper's clients as them");
        ASSERT_TRUE(m_flooder.made() && m_other.made());
        ASSERT_TRUE(m_daemon.start()) << qPrintable(m_daemon.standardError());
        m_client = copyTestClient(m_daemon.folder(), QStringLiteral("client-copy"), true);
    }

    // A signed copy of the test client in a folder of the user's own: the user could change it, so the helper
    // reads it whole at each of its connections.
    QString usersOwnCopy(const LocalUser& user, const QString& name)
    {
        const QString folder = m_daemon.folder() + QLatin1Char('/') + name;
        EXPECT_TRUE(QDir().mkpath(folder));
        const QString copy = copyTestClient(folder, name, true);
        for (const QString& path : { folder, copy, copy + QStringLiteral(".sig") })
            EXPECT_EQ(::chown(QFile::encodeName(path).constData(), user.uid(), user.gid()), 0);
        return copy;
    }

    QJsonObject call(const QString& program, const char* method, const QJsonObject& arguments, uint asUid)
    {
        return runHelperClient(program,
            { m_daemon.socketPath(), QStringLiteral("raw"), QLatin1String(method),
                QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)) },
            asUid);
    }

    // The flooding program's first line, once it has begun.
    QJsonObject begun(ProcessAs& flood)
    {
        EXPECT_TRUE(waitUntil([&] { return flood.process().canReadLine(); }, 60s))
            << flood.process().readAllStandardError().toStdString();
        return QJsonDocument::fromJson(flood.process().readLine()).object();
    }

    LocalUser m_flooder { QStringLiteral("f") };
    LocalUser m_other { QStringLiteral("o") };
    HelperDaemonProcess m_daemon;
    QString m_client;
};

// Calls over the user's cap are refused at once; the flood must not take the server's thread from others, nor
// fill the log with a line each.
TEST_F(HelperFloodTest, AnotherUsersCallsAreAnsweredWhileOneUserFloodsCalls)
{
    struct Case
    {
        const char* name;
        const char* method;
        QJsonObject arguments;
        int connections;
        const char* refusedLine; // the flood's refusal, logged now and then; none when its calls are not refused
    };
    const Case cases[] = {
        { "containProcess on 16 connections", "containProcess", { { "pid", noSuchPid }, { "action", "kill" } }, 16,
            "refused containProcess for uid %1: too many calls in flight" },
        { "ping on 8 connections", "ping", {}, 8, nullptr },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ProcessAs flood(m_flooder.uid(), m_flooder.gid(), m_client,
            { m_daemon.socketPath(), QStringLiteral("flood"), QString::number(testCase.connections),
                QLatin1String(testCase.method),
                QString::fromUtf8(QJsonDocument(testCase.arguments).toJson(QJsonDocument::Compact)) });
        EXPECT_EQ(begun(flood).value("admitted").toInt(), testCase.connections);
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(call(m_client, "ping", {}, m_other.uid()).value("message").toString(), QStringLiteral("9"));
            ProcessAs own(m_other.uid(), m_other.gid(), QStringLiteral("/bin/sleep"), { QStringLiteral("600") });
            const qint64 pid = own.pid();
            const QJsonObject contained
                = call(m_client, "containProcess", { { "pid", pid }, { "action", "kill" } }, m_other.uid());
            EXPECT_EQ(contained.value("code").toInt(-1), 0) << qPrintable(QJsonDocument(contained).toJson());
            EXPECT_EQ(contained.value("message").toString(), QString::number(pid));
        }
        flood.process().closeWriteChannel();
        EXPECT_TRUE(flood.process().waitForFinished(30000));
        if (testCase.refusedLine) {
            const QString line = QString::fromLatin1(testCase.refusedLine).arg(m_flooder.uid());
            EXPECT_TRUE(waitUntil([&] { return m_daemon.standardError().contains(line); }));
            // One a minute at most; the test may cross a minute's end once.
            EXPECT_LE(m_daemon.standardError().count(line), 2);
        }
    }
}

// Admitted, a user sends failing calls on 4 connections: each call that runs may write a line, with the caller's long
// argument in it, yet the log gains a few short lines (counted by user and kind, not by argument), and another user's
// calls are answered meanwhile.
TEST_F(HelperFloodTest, AUsersFailingCallsAddAFewShortLinesToTheLogAndKeepNoOneWaiting)
{
    ASSERT_TRUE(m_daemon.addDataRoot(m_flooder.uid(), m_flooder.gid()));
    const QString root = m_daemon.dataRoot(m_flooder.uid());
    struct Case
    {
        const char* name;
        const char* method;
        QJsonObject arguments;
    };
    const Case cases[] = {
        { "containProcess of a missing pid", "containProcess", { { "pid", noSuchPid }, { "action", "kill" } } },
        { "startOpenVPN of a 64 KiB program path", "startOpenVPN",
            { { "openvpnPath", QLatin1Char('/') + QString(65536, QLatin1Char('x')) },
                { "configPath", root + QStringLiteral("/profile.ovpn") },
                { "logPath", root + QStringLiteral("/openvpn.log") }, { "device", "utun" }, { "devType", "tun" } } },
        { "forceReset", "forceReset", {} },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const qsizetype logBefore = m_daemon.standardError().size();
        ProcessAs flood(m_flooder.uid(), m_flooder.gid(), m_client,
            { m_daemon.socketPath(), QStringLiteral("flood"), QStringLiteral("4"), QLatin1String(testCase.method),
                QString::fromUtf8(QJsonDocument(testCase.arguments).toJson(QJsonDocument::Compact)) });
        EXPECT_EQ(begun(flood).value("admitted").toInt(), 4);
        // The flood's calls run: their lines, or the refusals of those beyond the user's calls in flight, come.
        EXPECT_TRUE(waitUntil([&] { return m_daemon.standardError().size() > logBefore; }));
        for (int round = 0; round < 5; ++round)
            EXPECT_EQ(call(m_client, "ping", {}, m_other.uid()).value("message").toString(), QStringLiteral("9"));
        flood.process().closeWriteChannel();
        EXPECT_TRUE(flood.process().waitForFinished(30000));
        const QString added = m_daemon.standardError().mid(logBefore);
        EXPECT_LE(added.count(QLatin1Char('\n')), 20) << qPrintable(added.left(4000));
        EXPECT_LE(added.toUtf8().size(), 64 * 1024);
    }
}

// A user connects again and again with a large program of their own that fails its check once read; another user's
// program, which the helper must read too, is admitted each time.
TEST_F(HelperFloodTest, AnotherUsersNewProgramIsAdmittedWhileOneUserStormsAdmission)
{
    const QString large = usersOwnCopy(m_flooder, QStringLiteral("flooder"));
    // Below the size past which such a program is refused unread: each connection costs a full read.
    ASSERT_EQ(::truncate(QFile::encodeName(large).constData(), 250 << 20), 0);
    const QString others = usersOwnCopy(m_other, QStringLiteral("other"));
    std::vector<std::unique_ptr<ProcessAs>> storms;
    for (int index = 0; index < 4; ++index) {
        storms.push_back(std::make_unique<ProcessAs>(m_flooder.uid(), m_flooder.gid(), large,
            QStringList { m_daemon.socketPath(), QStringLiteral("storm"), QStringLiteral("16") }));
        EXPECT_TRUE(begun(*storms.back()).value("storming").toBool());
    }
    ASSERT_TRUE(waitUntil([&] {
        return m_daemon.standardError().contains(QStringLiteral("refused a client: permission denied: client is not "
                                                                "signed by the trusted key (the file changed"));
    }));
    for (int round = 0; round < 4; ++round) {
        const QJsonObject pinged
            = runHelperClient(others, { m_daemon.socketPath(), QStringLiteral("ping") }, m_other.uid());
        EXPECT_EQ(pinged.value("message").toString(), QStringLiteral("9"))
            << qPrintable(QJsonDocument(pinged).toJson());
    }
    for (const auto& storm : storms) {
        storm->process().closeWriteChannel();
        EXPECT_TRUE(storm->process().waitForFinished(60000));
    }
}

// An unsigned program forks a client per try, 4 at a time: each child is refused, the log gets one line of them all,
// and another user's calls are answered meanwhile.
TEST_F(HelperFloodTest, AForkingUnsignedClientAddsOneLogLineAndKeepsNoOneWaiting)
{
    const QString refused = QStringLiteral("refused a client: permission denied: client is not signed: ")
        + QFileInfo(QStringLiteral("/usr/bin/python3")).canonicalFilePath();
    ProcessAs churn(m_flooder.uid(), m_flooder.gid(), QStringLiteral("/usr/bin/python3"),
        { QStringLiteral("-c"), refusalChurn, m_daemon.socketPath(), QStringLiteral("1000000"), QStringLiteral("30"),
            QStringLiteral("120") });
    ASSERT_TRUE(waitUntil([&] { return m_daemon.standardError().contains(refused); }));
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(call(m_client, "ping", {}, m_other.uid()).value("message").toString(), QStringLiteral("9"));
    // The churn ends once the calls beside it were answered and it has made its 120 children.
    churn.process().closeWriteChannel();
    ASSERT_TRUE(waitUntil([&] { return churn.process().state() == QProcess::NotRunning; }));
    EXPECT_GT(churn.process().readAllStandardOutput().trimmed().toInt(), 100);
    // The window's end, should the churn outlast it, adds the one line that tells the count.
    EXPECT_LE(m_daemon.standardError().count(QStringLiteral("refused a client")), 2)
        << qPrintable(m_daemon.standardError());
}

} // namespace
} // namespace zarvo::test
