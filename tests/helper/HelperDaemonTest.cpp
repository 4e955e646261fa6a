// The real daemon and real, separately started clients on a socket of the test's own. The clients of
// HelperDaemonTest run as root and as another user, so it needs root.

#include "AuthorisationFixtures.h"
#include "HelperDaemonProcess.h"
#include "TestSupport.h"
#include "ZarvoFoundation/FrameCodec.h"
#include "ZarvoRootService/CodeSignature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace zarvo::test {
namespace {

constexpr uint nobody = 65534;

class HelperDaemonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZARVO_SKIP_UNLESS_ROOT("the helper's clients run as root and, through setpriv, as user 65534");
        ASSERT_TRUE(m_daemon.start()) << qPrintable(m_daemon.standardError());
    }

    QJsonObject client(const QString& program, const QStringList& arguments, uint asUid = 0)
    {
        return runHelperClient(program, QStringList { m_daemon.socketPath() } + arguments, asUid);
    }

    // Writes the client log as given, then asks for its last `lines` through readLog.
    QJsonObject readLogOf(const QByteArray& content, int lines)
    {
        const QString log = m_daemon.dataRoot(0) + "/logs/client.log";
        EXPECT_TRUE(QDir().mkpath(QFileInfo(log).path()));
        QFile file(log);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(file.write(content), content.size());
        file.close();
        const QJsonObject arguments { { "path", log }, { "lines", lines } };
        return client(signedTestClient(),
            { "raw", "readLog", QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)) });
    }

    void signCopy(const QString& path, const SigningKey& key, const QString& identifier)
    {
        const auto digest = CodeSignature::fileDigest(path);
        ASSERT_TRUE(digest.has_value());
        const auto signature = key.signatureFile(*digest, identifier);
        ASSERT_TRUE(signature.has_value());
        QFile file(CodeSignature::signaturePath(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*signature);
    }

    HelperDaemonProcess m_daemon;
};

TEST_F(HelperDaemonTest, SignedClientPingsAtTheProtocolVersion)
{
    const QJsonObject result = client(signedTestClient(), { QStringLiteral("ping") });
    EXPECT_EQ(result.value("ok").toBool(), true) << qPrintable(QJsonDocument(result).toJson());
    EXPECT_EQ(result.value("message").toString(), QStringLiteral("9"));
}

TEST_F(HelperDaemonTest, RefusesEveryClientThatIsNotASignedProductExecutable)
{
    struct Case
    {
        const char* name;
        std::function<void(const QString& copy)> prepare;
    };
    QFile keyFile(buildSigningKey());
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly)) << qPrintable(keyFile.errorString());
    const auto buildKey = SigningKey::fromPrivatePem(keyFile.readAll());
    ASSERT_TRUE(buildKey.has_value());
    const auto otherKey = SigningKey::generate();
    ASSERT_TRUE(otherKey.has_value());
    const Case cases[] = {
        { "unsigned copy", [](const QString& copy) { QFile::remove(CodeSignature::signaturePath(copy)); } },
        { "signed with another key",
            [&](const QString& copy) { signCopy(copy, *otherKey, "com.tessarivane.vpn.client"); } },
        { "signed under another identifier",
            [&](const QString& copy) { signCopy(copy, *buildKey, "com.tessarivane.vpn.client.other"); } },
        { "changed after signing",
            [](const QString& copy) {
                QFile file(copy);
                file.open(QIODevice::Append);
                file.write("x");
            } },
        { "garbage signature file",
            [](const QString& copy) {
                QFile file(CodeSignature::signaturePath(copy));
                file.open(QIODevice::WriteOnly | QIODevice::Truncate);
                file.write("{\"format\": 1}");
            } },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QString copy = copyTestClient(m_daemon.folder(), QStringLiteral("client-copy"), true);
        testCase.prepare(copy);
        const QJsonObject result = client(copy, { QStringLiteral("ping") });
        EXPECT_EQ(result.value("kind").toString(), QStringLiteral("permissionDenied"))
            << qPrintable(QJsonDocument(result).toJson());
        EXPECT_EQ(result.value("description").toString(),
            QStringLiteral("This app is not allowed to use the Zarvo background service. Reinstall Zarvo Client."));
        QFile::remove(copy);
        QFile::remove(CodeSignature::signaturePath(copy));
    }
    // The daemon keeps serving admitted clients after refusing the others.
    EXPECT_EQ(client(signedTestClient(), { QStringLiteral("ping") }).value("message").toString(), QStringLiteral("9"));
}

TEST_F(HelperDaemonTest, AFifoInThePlaceOfTheSignatureIsRefusedWhileOthersAreServed)
{
    // Any program of the user's own with a FIFO as its signature: reading that would wait for a writer
    // that never comes. Every wait here has a limit, so a daemon that hangs fails the test.
    const QString copy = copyTestClient(m_daemon.folder(), QStringLiteral("fifo-client"), false);
    ASSERT_EQ(::mkfifo(QFile::encodeName(CodeSignature::signaturePath(copy)).constData(), 0644), 0);
    QProcess hostile;
    hostile.start(copy, { m_daemon.socketPath(), QStringLiteral("ping") });
    ASSERT_TRUE(hostile.waitForStarted());

    EXPECT_EQ(client(signedTestClient(), { QStringLiteral("ping") }).value("message").toString(), QStringLiteral("9"));
    ASSERT_TRUE(waitUntil([&] { return hostile.state() == QProcess::NotRunning; }));
    const QJsonObject refused = QJsonDocument::fromJson(hostile.readAllStandardOutput().trimmed()).object();
    EXPECT_EQ(refused.value("kind").toString(), QStringLiteral("permissionDenied"))
        << qPrintable(QJsonDocument(refused).toJson());
    EXPECT_TRUE(waitUntil([&] {
        return m_daemon.standardError().contains("(the signature is not a regular file): " + copy);
    })) << qPrintable(m_daemon.standardError());
}

TEST_F(HelperDaemonTest, LogsARefusalWithTheProgramsNameWrittenAsItIs)
{
    const QString copy = copyTestClient(m_daemon.folder(), QStringLiteral("client %s%n"), false);
    EXPECT_EQ(client(copy, { "ping" }).value("kind").toString(), QStringLiteral("permissionDenied"));
    EXPECT_TRUE(waitUntil([&] { return m_daemon.standardError().contains("client is not signed: " + copy); }));
}

TEST_F(HelperDaemonTest, ALineBreakInTheProgramsNameCannotStartALogLine)
{
    const QString copy = copyTestClient(m_daemon.folder(), QStringLiteral("client\nhelper: forged"), false);
    EXPECT_EQ(client(copy, { "ping" }).value("kind").toString(), QStringLiteral("permissionDenied"));
    QString written = copy;
    written.replace("\n", "\\n");
    EXPECT_TRUE(waitUntil([&] { return m_daemon.standardError().contains("client is not signed: " + written); }));
    EXPECT_FALSE(m_daemon.standardError().contains("\nhelper: forged"));
}

TEST_F(HelperDaemonTest, AdmitsACopyThatKeepsItsSignature)
{
    const QString copy = copyTestClient(m_daemon.folder(), QStringLiteral("client-copy"), true);
    EXPECT_EQ(client(copy, { QStringLiteral("ping") }).value("message").toString(), QStringLiteral("9"));
}

TEST_F(HelperDaemonTest, ConfinesPathsToTheCallersOwnDataRoot)
{
    // Installing is an administrator's to allow; here one did, so only the paths decide.
    PolkitMock polkit;
    ASSERT_TRUE(polkit.started() && polkit.allowAll());
    // Another user's client runs from a folder it can reach.
    const QString program = copyTestClient(m_daemon.folder(), QStringLiteral("client-copy"), true);
    struct Case
    {
        const char* name;
        uint uid;
        const char* method;
        QString path;
        const char* word;
    };
    const Case cases[] = {
        { "other user in own root", nobody, "installPackage", m_daemon.dataRoot(nobody) + "/run/ZarvoClient-3.pkg",
            "package_missing" },
        { "other user in root's root", nobody, "installPackage", m_daemon.dataRoot(0) + "/run/ZarvoClient-3.pkg",
            "path_outside_sandbox" },
        { "root in own root", 0, "wazuhInstall", m_daemon.dataRoot(0) + "/run/agent.deb", "package_missing" },
        { "root in the other user's root", 0, "wazuhInstall", m_daemon.dataRoot(nobody) + "/run/agent.deb",
            "path_outside_sandbox" },
        { "relative path", nobody, "installPackage", "run/ZarvoClient-3.pkg", "path_outside_sandbox" },
        { "climbing out", nobody, "installPackage", m_daemon.dataRoot(nobody) + "/../0/x.pkg", "path_outside_sandbox" },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QJsonObject result
            = client(program, { QString::fromLatin1(testCase.method), testCase.path }, testCase.uid);
        EXPECT_EQ(result.value("kind").toString(), QStringLiteral("refused"))
            << qPrintable(QJsonDocument(result).toJson());
        EXPECT_EQ(result.value("word").toString(), QString::fromLatin1(testCase.word));
    }
}

TEST_F(HelperDaemonTest, ASocketTheUserMayNotOpenMeansPermissionDenied)
{
    const QString program = copyTestClient(m_daemon.folder(), QStringLiteral("client-copy"), true);
    ASSERT_TRUE(QFile::setPermissions(m_daemon.socketPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(client(program, { "ping" }, nobody).value("kind").toString(), QStringLiteral("permissionDenied"));
}

TEST_F(HelperDaemonTest, LinkOutOfTheDataRootIsRefused)
{
    QDir(m_daemon.dataRoot(0)).mkpath("run");
    ASSERT_TRUE(QFile::link(m_daemon.dataRoot(nobody), m_daemon.dataRoot(0) + "/run/elsewhere"));
    const QJsonObject result
        = client(signedTestClient(), { "installPackage", m_daemon.dataRoot(0) + "/run/elsewhere/x.pkg" });
    EXPECT_EQ(result.value("word").toString(), QStringLiteral("path_outside_sandbox"));
}

TEST_F(HelperDaemonTest, AnswersEveryMethodOnceWithItsWireForm)
{
    QDir(m_daemon.folder()).mkpath("ossec/logs");
    QDir(m_daemon.folder()).mkpath("ossec/etc");
    const QString agentLog = R"({"path": "%1/ossec/%2", "lines": 10})";
    struct Case
    {
        const char* method;
        QString arguments;
        int code;
        const char* message;
    };
    const Case cases[] = {
        { "ping", "{}", 0, "9" },
        { "forceReset", "{}", 0, "reset" },
        { "containProcess", R"({"pid": 4242, "action": "stop"})", 1, "invalid_action" },
        { "containProcess", R"({"pid": 4242.5, "action": "kill"})", 1, "invalid_arguments" },
        { "containProcess", R"({"pid": 4242})", 1, "invalid_arguments" },
        { "setLaunchAtLogin", R"({"enabled": "yes"})", 1, "invalid_arguments" },
        { "setLaunchAtLogin", R"({"enabled": false})", 0, "unused_app_registers_login_item" },
        { "openVPNStatus", "{}", 0, "stopped|0|0" },
        { "readLog", agentLog.arg(m_daemon.folder(), "logs/ossec.log"), 1, "no_log_file" },
        { "readLog", agentLog.arg(m_daemon.folder(), "logs/../etc/client.keys"), 1, "path_outside_sandbox" },
        { "readLog", agentLog.arg(m_daemon.folder(), "etc/client.keys"), 1, "path_outside_sandbox" },
        { "readLog", R"({"path": "/etc/shadow", "lines": 10})", 1, "path_outside_sandbox" },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.method) + " " + testCase.arguments.toStdString());
        const QJsonObject result = client(signedTestClient(), { "raw", testCase.method, testCase.arguments });
        EXPECT_EQ(result.value("code").toInt(-1), testCase.code) << qPrintable(QJsonDocument(result).toJson());
        EXPECT_EQ(result.value("message").toString().toStdString(), testCase.message);
    }
}

// The reply is written straight from the log's bytes: the lines asked for, each character as the log has it.
TEST_F(HelperDaemonTest, ReadLogAnswersTheLastLinesOfTheLogAsWritten)
{
    struct Case
    {
        const char* name;
        QByteArray content;
        int lines;
        int code;
        QString message;
    };
    const Case cases[] = {
        { "the last lines", "first\nsecond \"quoted\"\nthird\tü\\\nfourth\n", 3, 0,
            QString::fromUtf8("second \"quoted\"\nthird\tü\\\nfourth\n") },
        { "as many lines as the log has", "first\nsecond\n", 2, 0, "first\nsecond\n" },
        { "more lines than the log has", "only\nlines", 10, 0, "only\nlines" },
        { "a kept line that is not UTF-8", "good\nbad \xff\n", 2, 1, "no_log_file" },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QJsonObject result = readLogOf(testCase.content, testCase.lines);
        EXPECT_EQ(result.value("code").toInt(-1), testCase.code) << qPrintable(QJsonDocument(result).toJson());
        EXPECT_EQ(result.value("message").toString(), testCase.message);
    }
}

// Logs whose last lines, escaped in the reply, hold more than a frame: the reply carries the last whole lines that fit,
// never a closed connection.
TEST_F(HelperDaemonTest, ReadLogOfALargeLogAnswersWithTheLastWholeLinesThatFitAFrame)
{
    const auto lines = [](const QByteArray& line) {
        QByteArray text;
        for (int index = 0; index < 6000; ++index)
            text += QByteArray::number(index) + ' ' + line + '\n';
        return text;
    };
    struct Case
    {
        const char* name;
        QByteArray content;
    };
    const Case cases[] = {
        { "300-byte lines", lines(QByteArray(300, 'x')) },
        { "control characters", lines(QByteArray(300, '\x01')) },
        { "quotes and backslashes", lines(QByteArray("\"\\").repeated(150)) },
        { "non-ASCII", lines(QStringLiteral("é€😀").toUtf8().repeated(30)) },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QJsonObject result = readLogOf(testCase.content, 5000);
        ASSERT_EQ(result.value("code").toInt(-1), 0) << qPrintable(QJsonDocument(result).toJson().left(1000));
        const QByteArray message = result.value("message").toString().toUtf8();
        ASSERT_TRUE(testCase.content.endsWith(message));
        EXPECT_EQ(testCase.content.at(testCase.content.size() - message.size() - 1), '\n');
        // The last lines asked for, or as many of them as nearly fill a frame.
        EXPECT_TRUE(message.count('\n') == 5000 || FrameBuilder::escapedSize(message) > maxFrameSize - 2048)
            << message.count('\n') << " lines, " << FrameBuilder::escapedSize(message) << " bytes escaped";
    }
}

// However long the lines, the reply holds the last N whole lines, or as many of the last as fit a frame: the log is
// read as far back as a frame holds, not N lines of a guessed length.
TEST_F(HelperDaemonTest, ReadLogAnswersExactlyTheLastWholeLinesAskedForWhateverTheirLength)
{
    // `count` lines of `bytes` each with its line break, every one telling its number.
    const auto logOf = [](qsizetype bytes, int count) {
        QByteArray text;
        for (int index = 0; index < count; ++index) {
            const QByteArray number = QByteArray::number(index) + ' ';
            text += number + QByteArray(bytes - number.size(), 'x') + '\n';
        }
        return text;
    };
    struct Case
    {
        const char* name;
        qsizetype lineBytes;
        int logLines;
        int asked;
        int answered; // the last lines a frame holds of them
    };
    const Case cases[] = {
        { "short lines, 1", 10, 6000, 1, 1 },
        { "short lines, 2", 10, 6000, 2, 2 },
        { "short lines, 5000", 10, 6000, 5000, 5000 },
        { "4,000-byte lines, 1", 4000, 300, 1, 1 },
        { "4,000-byte lines, 2", 4000, 300, 2, 2 },
        { "4,000-byte lines, 5000", 4000, 300, 5000, 262 },
        { "70,000-byte lines, 1", 70000, 20, 1, 1 },
        { "70,000-byte lines, 2", 70000, 20, 2, 2 },
        { "70,000-byte lines, 10", 70000, 20, 10, 10 },
        { "70,000-byte lines, 5000", 70000, 20, 5000, 14 },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QByteArray content = logOf(testCase.lineBytes, testCase.logLines);
        const QJsonObject result = readLogOf(content, testCase.asked);
        ASSERT_EQ(result.value("code").toInt(-1), 0) << qPrintable(QJsonDocument(result).toJson().left(1000));
        const QByteArray expected = content.right((testCase.lineBytes + 1) * testCase.answered);
        const QByteArray message = result.value("message").toString().toUtf8();
        EXPECT_EQ(message.size(), expected.size());
        EXPECT_TRUE(message == expected) << message.left(80).toStdString();
    }
}

TEST_F(HelperDaemonTest, OversizedFrameClosesTheConnection)
{
    EXPECT_EQ(client(signedTestClient(), { "oversized" }).value("closed").toBool(), true);
    EXPECT_EQ(m_daemon.process().state(), QProcess::Running);
}

TEST_F(HelperDaemonTest, RestartRepliesThenExitsWithStatusZero)
{
    const QJsonObject result = client(signedTestClient(), { "raw", "restartForUpdate", "{}" });
    EXPECT_EQ(result.value("code").toInt(-1), 0);
    EXPECT_EQ(result.value("message").toString(), QStringLiteral("restarting"));
    ASSERT_TRUE(m_daemon.process().waitForFinished(10000));
    EXPECT_EQ(m_daemon.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_daemon.process().exitCode(), 0);
}

TEST(HelperDaemonStartTest, OrphanCleanupRemovesTheAgentAndItsOwnDefinitionAndNeverListens)
{
    HelperDaemonProcess daemon;
    QDir(daemon.folder()).mkpath("units");
    QDir(daemon.folder()).mkpath("ossec/etc");
    for (const char* file : { "units/com.tessarivane.vpn.helper.service", "units/com.tessarivane.vpn.helper.socket",
             "units/wazuh-agent.service", "ossec/etc/ossec.conf", "roots/0/cnf/error.log" }) {
        QDir(daemon.folder()).mkpath(QFileInfo(daemon.folder() + "/" + file).path());
        QFile created(daemon.folder() + "/" + file);
        ASSERT_TRUE(created.open(QIODevice::WriteOnly));
    }
    QFile::remove(daemon.folder() + "/ZarvoClient");
    QFile marker(daemon.agentMarker());
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));

    int exitCode = -1;
    ASSERT_TRUE(daemon.runToExit({}, exitCode));
    EXPECT_EQ(exitCode, 0);
    for (const char* gone : { "units/com.tessarivane.vpn.helper.service", "units/com.tessarivane.vpn.helper.socket",
             "units/wazuh-agent.service", "ossec", "helper.sock" })
        EXPECT_FALSE(QFileInfo::exists(daemon.folder() + "/" + gone)) << gone;
    EXPECT_TRUE(QFileInfo::exists(daemon.folder() + "/roots/0/cnf/error.log"));
    const QString log = daemon.standardError();
    EXPECT_TRUE(log.contains("is gone but this daemon is still installed")) << qPrintable(log);
    EXPECT_TRUE(log.contains("helper: stopping and removing the endpoint agent"));
    EXPECT_LT(log.indexOf("removing its own service definition"), log.indexOf("helper: cleanup complete, exiting"));
}

TEST(HelperDaemonStartTest, OrphanCleanupLeavesAnAgentItDidNotInstall)
{
    HelperDaemonProcess daemon;
    QDir(daemon.folder()).mkpath("units");
    QDir(daemon.folder()).mkpath("ossec/etc");
    for (const char* file : { "units/com.tessarivane.vpn.helper.service", "units/wazuh-agent.service" }) {
        QFile created(daemon.folder() + "/" + file);
        ASSERT_TRUE(created.open(QIODevice::WriteOnly));
    }
    QFile::remove(daemon.folder() + "/ZarvoClient");

    int exitCode = -1;
    ASSERT_TRUE(daemon.runToExit({}, exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(daemon.folder() + "/units/com.tessarivane.vpn.helper.service"));
    EXPECT_TRUE(QFileInfo::exists(daemon.folder() + "/units/wazuh-agent.service"));
    EXPECT_TRUE(QFileInfo::exists(daemon.folder() + "/ossec/etc"));
    EXPECT_FALSE(daemon.standardError().contains("removing the endpoint agent"));
}

TEST(HelperDaemonStartTest, ServesWhenTheApplicationIsPresentOrTheDefinitionIsGone)
{
    struct Case
    {
        const char* name;
        bool applicationPresent;
        bool definitionPresent;
    };
    const Case cases[] = { { "application present", true, true }, { "no definition", false, false } };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        HelperDaemonProcess daemon;
        if (!testCase.applicationPresent)
            QFile::remove(daemon.folder() + "/ZarvoClient");
        if (testCase.definitionPresent) {
            QDir(daemon.folder()).mkpath("units");
            QFile definition(daemon.folder() + "/units/com.tessarivane.vpn.helper.service");
            ASSERT_TRUE(definition.open(QIODevice::WriteOnly));
        }
        EXPECT_TRUE(daemon.start()) << qPrintable(daemon.standardError());
    }
}

TEST(HelperDaemonStartTest, WithoutAUsableTrustedSignerKeyItDoesNotStart)
{
    HelperDaemonProcess daemon;
    int exitCode = -1;
    ASSERT_TRUE(daemon.runToExit({ "--trusted-signer-key", daemon.folder() + "/missing.pem" }, exitCode));
    EXPECT_EQ(exitCode, 1);
    EXPECT_FALSE(QFileInfo::exists(daemon.socketPath()));
}

// Under systemd standard error may be the journal's stream too (JOURNAL_STREAM names its device and inode):
// then a line goes to the journal once, through the system log, and not again through standard error.
TEST(HelperDaemonStartTest, WritesStandardErrorUnlessItIsTheJournalsStream)
{
    struct Case
    {
        const char* name;
        const char* journalStream; // whose device and inode JOURNAL_STREAM names, if any
        bool onStandardError;
    };
    const Case cases[] = {
        { "no journal", "none", true },
        { "the journal on standard error", "stderr", false },
        { "the journal on standard output", "stdout", true },
    };
    const QString script = "case \"$1\" in\n"
                           "stderr) export JOURNAL_STREAM=\"$(stat -L -c %d:%i /proc/$$/fd/2)\" ;;\n"
                           "stdout) export JOURNAL_STREAM=\"$(stat -L -c %d:%i /proc/$$/fd/1)\" ;;\n"
                           "*) unset JOURNAL_STREAM ;;\n"
                           "esac\n"
                           "exec \"$0\" --config /nonexistent/helper.json\n";
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QProcess helper;
        helper.start("/bin/sh", { "-c", script, binDirectory() + "/zarvo-helper", testCase.journalStream });
        ASSERT_TRUE(helper.waitForFinished(10000));
        EXPECT_EQ(helper.exitCode(), 1);
        EXPECT_EQ(QString::fromUtf8(helper.readAllStandardError()).contains("cannot read the configuration"),
            testCase.onStandardError);
    }
}

// The service manager's socket: served as the helper's own, and not left open for its children.
TEST(HelperDaemonSocketActivationTest, ServesThePassedSocketAndKeepsItFromChildren)
{
    HelperDaemonProcess daemon;
    ASSERT_TRUE(daemon.startSocketActivated()) << qPrintable(daemon.standardError());
    const QJsonObject result = runHelperClient(signedTestClient(), { daemon.socketPath(), QStringLiteral("ping") });
    EXPECT_EQ(result.value("message").toString(), QStringLiteral("9")) << qPrintable(QJsonDocument(result).toJson());

    // systemd-socket-activate became the helper, so the process id is the helper's.
    QFile descriptor(QStringLiteral("/proc/%1/fdinfo/3").arg(daemon.process().processId()));
    ASSERT_TRUE(descriptor.open(QIODevice::ReadOnly));
    const QByteArray info = descriptor.readAll();
    const qsizetype start = info.indexOf("flags:");
    ASSERT_GE(start, 0) << info.toStdString();
    bool ok = false;
    const int flags = info.mid(start + 6, info.indexOf('\n', start) - start - 6).trimmed().toInt(&ok, 8);
    ASSERT_TRUE(ok) << info.toStdString();
    EXPECT_NE(flags & O_CLOEXEC, 0) << info.toStdString();
}

// Sets the descriptor limits of a running process ("soft:hard", either may be left out).
bool setDescriptorLimit(qint64 pid, const QString& limit)
{
    return QProcess::execute(QStringLiteral("/usr/bin/prlimit"),
               { QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--nofile=") + limit })
        == 0;
}

TEST(HelperDaemonSocketActivationTest, KeepsThePassedSocketListeningWhenItRunsOutOfDescriptors)
{
    ZARVO_SKIP_UNLESS_ROOT("setting the descriptor limit of the helper");
    HelperDaemonProcess daemon;
    ASSERT_TRUE(daemon.startSocketActivated()) << qPrintable(daemon.standardError());
    const QStringList ping { daemon.socketPath(), QStringLiteral("ping") };
    ASSERT_EQ(runHelperClient(signedTestClient(), ping).value("message").toString(), QStringLiteral("9"));

    // The helper may keep what it has open and gets no descriptor more; the crowd connects meanwhile.
    const qint64 pid = daemon.process().processId();
    const auto open = QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                          .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                          .size();
    ASSERT_TRUE(setDescriptorLimit(pid, QString::number(open) + QLatin1Char(':')));
    QProcess crowd;
    crowd.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral("-c"), R"(import socket, sys
held = []
for _ in range(40):
    s = socket.socket(socket.AF_UNIX)
    s.settimeout(30)
    s.connect(sys.argv[1])
    held.append(s)
for s in held:
    try:
        s.recv(1)
    except OSError:
        pass
)",
            daemon.socketPath() });
    const bool crowdEnded = waitUntil([&] { return crowd.state() == QProcess::NotRunning; }, 120s);
    ASSERT_TRUE(setDescriptorLimit(pid, QStringLiteral("1024:")));
    ASSERT_TRUE(crowdEnded);
    EXPECT_EQ(crowd.exitCode(), 0) << crowd.readAllStandardError().toStdString();

    EXPECT_EQ(runHelperClient(signedTestClient(), ping).value("message").toString(), QStringLiteral("9"));
}

} // namespace
} // namespace zarvo::test
