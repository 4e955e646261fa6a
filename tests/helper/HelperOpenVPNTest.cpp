// The helper's openvpn against the harness's real server, and the network reset, in the client namespace.

#include "AuthorisationFixtures.h"
#include "FixtureProcess.h"
#include "HelperDaemonProcess.h"
#include "NetnsTunnelHarness.h"
#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

namespace zarvo::test {
namespace {

// Drives a running helper daemon through the life of an openvpn process: start, login on its
// management port, status, log reading, stop and network reset. The fixture enters the client
// namespace before it starts the daemon, so that the daemon's children live there too, and each
// request is one run of a signed client that returns a JSON reply with a code and a message. The
// port and password in the start's reply feed the management dialogue, and the pid in the status
// reply leads to the process's command line. A test outside the fixture uses two made users and a
// copy of echo to check who can read the log.
const char* const netnsReason = "runs openvpn and tun devices in network namespaces";

// Reads the arguments from /proc, and gives an empty list when the pid no longer exists. A process
// that has ended but was not reaped has an empty cmdline, which gives one empty argument instead,
// so an empty list means the pid is really gone.
QStringList commandLineOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    // The kernel ends each argument with a NUL, the last one too: "a\0b\0" must become "a\0b", or
    // the split would add a third, empty argument.
    bytes.chop(1);
    QStringList arguments;
    for (const QByteArray& argument : bytes.split('\0'))
        arguments.append(QString::fromLocal8Bit(argument));
    return arguments;
}

// Logs in on the management port, releases the hold and answers the credential query, as a client of the
// helper must; true once openvpn reports the tunnel up.
bool driveManagement(quint16 port, const QByteArray& password, QString& transcript)
{
    // One deadline covers both the connection attempts and the dialogue, so a slow connect leaves
    // less time for the rest.
    QDeadlineTimer deadline(waitCeiling);
    // The helper answers as soon as openvpn is started; openvpn opens its management port a moment later.
    QTcpSocket socket;
    for (;;) {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (socket.waitForConnected(1000))
            break;
        // Brings the socket back to the unconnected state; connectToHost does nothing useful on a
        // socket that is still connecting.
        socket.abort();
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    // The first line answers the management password prompt without waiting for it. "state on"
    // turns on the state notices, without which the CONNECTED line looked for below would not be
    // sent.
    socket.write(password + "\nstate on\n");
    QByteArray pending;
    while (!deadline.hasExpired()) {
        // The result is ignored on purpose: after 100 ms without data the loop just checks the
        // deadline again.
        socket.waitForReadyRead(100);
        pending += socket.readAll();
        qsizetype end = 0;
        // Takes whole lines only; a part such as ">HOLD:Wai" stays in pending until the rest
        // arrives. Trimming also drops the carriage return before the line break.
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            transcript += QString::fromUtf8(line) + QLatin1Char('\n');
            if (line.startsWith(">HOLD:"))
                socket.write("hold release\n");
            if (line.startsWith(">PASSWORD:Need 'Auth'"))
                socket.write("username \"Auth\" zarvo-test-client\npassword \"Auth\" 123456\n");
            // A state notice lists time, state and detail between commas, so a tunnel that came up
            // with errors does not match. Returning closes the management connection, and the test
            // then expects openvpn to be still running.
            if (line.contains(",CONNECTED,SUCCESS"))
                return true;
        }
    }
    return false;
}

class HelperOpenVPNTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZARVO_SKIP_UNLESS_ROOT(netnsReason);
        auto harness = NetnsTunnelHarness::create(processRoot() + QStringLiteral("/harness"));
        ASSERT_TRUE(harness) << harness.error().toStdString();
        m_harness = std::move(*harness);
        ASSERT_TRUE(m_harness->enterClientNamespace());
        // Started from here, the helper and its openvpn run in the client namespace.
        ASSERT_TRUE(m_daemon.start()) << qPrintable(m_daemon.standardError());
        ASSERT_TRUE(QDir().mkpath(m_daemon.dataRoot(0) + "/logs"));
        // The file closes when SetUp returns, so the profile is wholly on disk before a test body
        // asks the helper to read it.
        QFile profile(m_daemon.dataRoot(0) + "/profile.ovpn");
        ASSERT_TRUE(profile.open(QIODevice::WriteOnly) && profile.write(m_harness->clientProfile()) > 0);
    }

    // Callers read the code with a default of -1, so that a reply without a code is not taken for
    // success, which is 0.
    QJsonObject call(const char* method, const QJsonObject& arguments = {})
    {
        return runHelperClient(signedTestClient(),
            { m_daemon.socketPath(), "raw", method, QJsonDocument(arguments).toJson(QJsonDocument::Compact) });
    }

    // A request the helper accepts as it stands; the refusal cases each change one field of it, so
    // the refusal can only come from that field.
    QJsonObject startArguments(const QString& openvpn = QStringLiteral("/usr/sbin/openvpn"))
    {
        return { { "configPath", m_daemon.dataRoot(0) + "/profile.ovpn" },
            { "logPath", m_daemon.dataRoot(0) + "/logs/openvpn.log" }, { "device", "" }, { "devType", "tun" },
            { "openvpnPath", openvpn } };
    }

    // Lists the destinations of the IPv4 routes on one device in the client namespace. When the ip
    // command fails the list is empty as well, so an expected empty list needs a check beside it
    // that expects a route.
    QStringList routesOn(const QString& device)
    {
        QStringList routes;
        const auto listed = m_harness->runInClient(NetnsPair::ipTool(), { "-j", "-4", "route" });
        for (const QJsonValue& route : QJsonDocument::fromJson(listed.value_or(QByteArray())).array()) {
            if (route.toObject().value("dev").toString() == device)
                routes.append(route.toObject().value("dst").toString());
        }
        return routes;
    }

    // Declared before the daemon and so destroyed after it: the harness outlasts the helper that
    // runs in its namespace.
    std::unique_ptr<NetnsTunnelHarness> m_harness;
    HelperDaemonProcess m_daemon;
};

// Follows one session from start to stop, with the log's inode, owner and mode taken beforehand to
// compare at the end.
TEST_F(HelperOpenVPNTest, RunsAFilteredCopyWithNoScriptsUntilStopped)
{
    // A log the helper kept from earlier sessions: the stop trims it in place.
    const QString logPath = m_daemon.openVPNLog(0);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(logPath).path()));
    {
        QFile earlier(logPath);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        for (int line = 1; line <= 150; ++line)
            earlier.write("earlier line " + QByteArray::number(line) + '\n');
    }
    ASSERT_EQ(::chmod(QFile::encodeName(logPath).constData(), 0600), 0);
    // The word struct is needed because stat is also a function's name; the empty braces zero the
    // fields.
    struct stat before
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(logPath).constData(), &before), 0);

    const QJsonObject started = call("startOpenVPN", startArguments());
    ASSERT_EQ(started.value("code").toInt(-1), 0)
        << qPrintable(QJsonDocument(started).toJson()) << qPrintable(m_daemon.standardError());
    // The reply is the management port and a 64-character password, joined by a bar.
    const QStringList management = started.value("message").toString().split('|');
    ASSERT_EQ(management.size(), 2);
    EXPECT_EQ(management[1].size(), 64);
    // A second start answers with a word instead of a new port; the status below must still show
    // the first port.
    EXPECT_EQ(call("startOpenVPN", startArguments()).value("message").toString(), QStringLiteral("already_running"));

    QString transcript;
    ASSERT_TRUE(driveManagement(management[0].toUShort(), management[1].toLatin1(), transcript))
        << qPrintable(transcript) << qPrintable(m_harness->server()->log()) << readFixtureFile(logPath).toStdString();

    // The status is state, port and pid joined by bars; with nothing running it reads
    // "stopped|0|0".
    const QStringList status = call("openVPNStatus").value("message").toString().split('|');
    ASSERT_EQ(status.size(), 3);
    EXPECT_EQ(status[0], QStringLiteral("running"));
    EXPECT_EQ(status[1], management[0]);
    const QStringList arguments = commandLineOf(status[2].toLongLong());
    const qsizetype config = arguments.indexOf("--config");
    // Must stop the test here: with -1 the next check would look at argument 0, the program
    // itself.
    ASSERT_GE(config, 0) << qPrintable(arguments.join(' '));
    // The profile openvpn reads is a file in the helper's state folder, not the one the caller
    // named, and the working folder is the same, so relative paths in it resolve there.
    EXPECT_TRUE(arguments[config + 1].startsWith(m_daemon.stateFolder() + '/'));
    EXPECT_EQ(arguments[arguments.indexOf("--cd") + 1], QFileInfo(arguments[config + 1]).path());
    // Level 1 lets openvpn run only built-in tools such as ip, and no scripts a profile might
    // name.
    EXPECT_EQ(arguments[arguments.indexOf("--script-security") + 1], QStringLiteral("1"));
    EXPECT_EQ(arguments[arguments.indexOf("--dev-type") + 1], QStringLiteral("tun"));
    // The list compares whole arguments, so "--dev-type" does not count as "--dev". The latter is
    // absent because the request's device was empty.
    EXPECT_FALSE(arguments.contains("--up") || arguments.contains("--down") || arguments.contains("--dev"));
    EXPECT_EQ(QFileInfo(m_daemon.stateFolder()).permissions() & 0077, 0);

    // The helper copies openvpn's output into the log as it comes.
    QJsonObject log;
    EXPECT_TRUE(waitUntil([&] {
        log = call("readLog", { { "path", m_daemon.dataRoot(0) + "/logs/openvpn.log" }, { "lines", 5000 } });
        return log.value("message").toString().contains("Initialization Sequence Completed");
    })) << qPrintable(QJsonDocument(log).toJson());
    const QJsonObject lastLine
        = call("readLog", { { "path", m_daemon.dataRoot(0) + "/logs/openvpn.log" }, { "lines", 0 } });
    // At least one line is asked for: the log's last, with its line break.
    const QString last = lastLine.value("message").toString();
    // The first line break is also the last character, so there is exactly one line, and the size
    // above 1 rules out a blank one.
    EXPECT_TRUE(last.size() > 1 && last.indexOf('\n') == last.size() - 1) << qPrintable(last);

    EXPECT_EQ(call("stopOpenVPN").value("message").toString(), QStringLiteral("stopped"));
    EXPECT_EQ(call("openVPNStatus").value("message").toString(), QStringLiteral("stopped|0|0"));
    // Hidden files count too: the stop must leave nothing of the session's configuration behind.
    EXPECT_TRUE(QDir(m_daemon.stateFolder()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    // Nothing was written where the caller named the log.
    EXPECT_FALSE(QFileInfo::exists(m_daemon.dataRoot(0) + "/logs/openvpn.log"));
    // The last 100 pieces of the log are kept, in the same file with its owner and mode.
    const QByteArray trimmed = readFixtureFile(logPath);
    // The split also counts what follows the last line break: a log ending in a break has 99 whole
    // lines and one empty piece.
    EXPECT_EQ(trimmed.split('\n').size(), 100);
    EXPECT_FALSE(trimmed.contains("earlier line 50\n")) << "openvpn's lines came after the 150 earlier ones";
    struct stat after
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(logPath).constData(), &after), 0);
    // The same inode shows that the file was rewritten in place; a new file renamed over it would
    // have another.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_TRUE(commandLineOf(status[2].toLongLong()).isEmpty());
}

// Each case must be refused with code 1 and its own word, and the final status shows that no case
// started a process.
TEST_F(HelperOpenVPNTest, RefusesAnOpenVPNThatIsNotAllowedOrNotRootsOwn)
{
    const QString copy = m_daemon.folder() + "/openvpn";
    ASSERT_TRUE(QFile::copy("/usr/sbin/openvpn", copy));
    // QFile::link makes a symbolic link, so this path leads to the allowed program and is still
    // refused.
    ASSERT_TRUE(QFile::link("/usr/sbin/openvpn", m_daemon.folder() + "/openvpn-link"));
    struct Case
    {
        const char* name;
        QJsonObject arguments;
        const char* word;
    };
    QJsonObject missingProfile = startArguments();
    missingProfile.insert("configPath", m_daemon.dataRoot(0) + "/missing.ovpn");
    QJsonObject outside = startArguments();
    outside.insert("logPath", "/var/log/zarvo.log");
    const Case cases[] = {
        { "a copy at another path", startArguments(copy), "openvpn_untrusted" },
        { "a link to the allowed one", startArguments(m_daemon.folder() + "/openvpn-link"), "openvpn_untrusted" },
        { "a relative path", startArguments("usr/sbin/openvpn"), "openvpn_untrusted" },
        { "a missing profile", missingProfile, "config_missing" },
        { "a log outside the data root", outside, "path_outside_sandbox" },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QJsonObject result = call("startOpenVPN", testCase.arguments);
        EXPECT_EQ(result.value("code").toInt(-1), 1);
        EXPECT_EQ(result.value("message").toString().toStdString(), testCase.word);
    }
    EXPECT_EQ(call("openVPNStatus").value("message").toString(), QStringLiteral("stopped|0|0"));
}

// Where the helper keeps the log of the openvpn it runs for a user, and who may read it. The "openvpn" is
// root's own copy of echo, allowed for the test, which writes its command line to the log and ends.
TEST(HelperOpenVPNLogTest, TheLogStaysInTheHelpersFolderAndOnlyItsOwnerReadsIt)
{
    ZARVO_SKIP_UNLESS_ROOT("the helper runs as root; its clients run as users the test makes");
    // The users are declared before the daemon, so they are destroyed only after it has gone.
    LocalUser alice(QStringLiteral("a"));
    LocalUser bob(QStringLiteral("b"));
    ASSERT_TRUE(alice.made() && bob.made());
    HelperDaemonProcess daemon;
    const QString echo = daemon.folder() + "/bin/openvpn";
    ASSERT_TRUE(QDir().mkpath(daemon.folder() + "/bin"));
    ASSERT_TRUE(QFile::copy(QFileInfo("/bin/echo").canonicalFilePath(), echo));
    ASSERT_TRUE(daemon.addDataRoot(alice.uid(), alice.gid()) && daemon.addDataRoot(bob.uid(), bob.gid()));
    ASSERT_TRUE(daemon.start({ "--openvpn-programs", echo })) << qPrintable(daemon.standardError());
    const QString client = copyTestClient(daemon.folder(), QStringLiteral("client-copy"), true);
    const auto call = [&](const char* method, const QJsonObject& arguments, uid_t asUid) {
        return runHelperClient(client,
            { daemon.socketPath(), "raw", method, QJsonDocument(arguments).toJson(QJsonDocument::Compact) }, asUid);
    };

    const QString profile = daemon.dataRoot(alice.uid()) + "/profile.ovpn";
    {
        // The inner block closes the file, so its text is on disk before the helper is asked to
        // use it.
        QFile file(profile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("client\ndev tun\nremote 192.0.2.1 1194\n") > 0);
    }
    // The test writes the profile as root; it has to belong to the user whose call names it.
    ASSERT_EQ(::chown(QFile::encodeName(profile).constData(), alice.uid(), alice.gid()), 0);
    const QString named = daemon.dataRoot(alice.uid()) + "/openvpn.log";
    const QJsonObject started = call("startOpenVPN",
        { { "configPath", profile }, { "logPath", named }, { "device", "" }, { "devType", "tun" },
            { "openvpnPath", echo } },
        alice.uid());
    ASSERT_EQ(started.value("code").toInt(-1), 0)
        << qPrintable(QJsonDocument(started).toJson()) << qPrintable(daemon.standardError());

    // The owner reads it by the path they named, through the helper.
    QJsonObject read;
    // Echo prints the arguments the helper gave it, so finding the management option shows that
    // the output reached the log. The copy may come after the start's reply, hence the wait.
    EXPECT_TRUE(waitUntil([&] {
        read = call("readLog", { { "path", named }, { "lines", 10 } }, alice.uid());
        return read.value("message").toString().contains("--management 127.0.0.1");
    })) << qPrintable(QJsonDocument(read).toJson());
    // It lies in the helper's folder, root's own, and nothing was written into the user's data root.
    EXPECT_FALSE(QFileInfo::exists(named));
    const QFileInfo kept(daemon.openVPNLog(alice.uid()));
    ASSERT_TRUE(kept.exists());
    EXPECT_EQ(kept.ownerId(), 0u);
    // Qt's permission flags use one hex digit per class, so 0x0077 covers read, write and execute
    // for group and others.
    EXPECT_EQ(kept.permissions() & 0x0077, 0) << "readable only by its owner, root";
    EXPECT_EQ(QFileInfo(kept.path()).permissions() & 0x0077, 0);

    // Another user reads it neither through the helper nor directly.
    EXPECT_EQ(call("readLog", { { "path", named }, { "lines", 10 } }, bob.uid()).value("message").toString(),
        QStringLiteral("path_outside_sandbox"));
    // Bob's own path passes the folder check yet finds no log, so Alice's session does not show up
    // under his name.
    const QString bobsNamed = daemon.dataRoot(bob.uid()) + "/openvpn.log";
    EXPECT_EQ(call("readLog", { { "path", bobsNamed }, { "lines", 10 } }, bob.uid()).value("message").toString(),
        QStringLiteral("no_log_file"));
    // Alice is tried as well: even the log's user cannot open the file directly, only ask the
    // helper for it.
    for (const LocalUser* user : { &bob, &alice }) {
        ProcessAs reader(user->uid(), user->gid(), QStringLiteral("/bin/cat"), { kept.filePath() });
        ASSERT_TRUE(reader.process().waitForFinished(waitCeilingMs));
        EXPECT_NE(reader.process().exitCode(), 0);
        EXPECT_TRUE(reader.process().readAllStandardOutput().isEmpty());
    }
}

// A stand-in for the product's openvpn that holds a tun device and will not end on SIGTERM, so the
// device and its routes outlive the signal.
const char* const stubbornTunHolder = R"(import fcntl, os, signal, struct, sys, time
signal.signal(signal.SIGTERM, lambda *_: open(sys.argv[-1], 'w').write('terminated'))
tun = os.open('/dev/net/tun', os.O_RDWR)
fcntl.ioctl(tun, 0x400454ca, struct.pack('16sH', b'zvtest0', 0x0001 | 0x1000))
open(sys.argv[-1] + '.ready', 'w').write('ready')
while True:
    time.sleep(1)
)";

TEST_F(HelperOpenVPNTest, ResetEndsTheProductsOpenVPNAndDropsOnlyItsRoutes)
{
    // An allowed "openvpn" (root's own copy of python) with its profile in the tunnel service's folder.
    const QString holder = m_daemon.folder() + "/bin/openvpn";
    ASSERT_TRUE(QDir().mkpath(m_daemon.folder() + "/bin"));
    ASSERT_TRUE(QFile::copy(QFileInfo("/usr/bin/python3").canonicalFilePath(), holder));
    QFile script(m_daemon.folder() + "/holder.py");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly) && script.write(stubbornTunHolder) > 0);
    script.close();
    const QString marker = m_daemon.folder() + "/holder-signal";
    QProcess product;
    killWithTestProcess(product);
    // The script uses only its last argument, the marker. The --config pair is there to be seen on
    // the command line, where its folder ties the process to the product.
    product.start(holder, { script.fileName(), "--config", m_daemon.tunnelRuntimeFolder() + "/profile.conf", marker });
    // The ready file is written after the device is made, so the ip commands below find zvtest0.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(marker + ".ready"); }))
        << product.readAllStandardError().toStdString();

    for (const QStringList& command :
        QList<QStringList> { { "link", "set", "zvtest0", "up" }, { "addr", "add", "10.77.0.1/24", "dev", "zvtest0" },
            { "route", "add", "10.78.0.0/16", "dev", "zvtest0" }, { "tuntap", "add", "dev", "other0", "mode", "tun" },
            { "link", "set", "other0", "up" }, { "addr", "add", "10.99.0.1/24", "dev", "other0" } }) {
        const auto done = m_harness->runInClient(NetnsPair::ipTool(), command);
        ASSERT_TRUE(done) << done.error().toStdString();
    }
    ASSERT_EQ(routesOn("zvtest0").size(), 2);

    // The helper only counts it as the product's when it is an allowed program.
    ASSERT_TRUE(m_daemon.process().state() == QProcess::Running);
    m_daemon.process().kill();
    m_daemon.process().waitForFinished();
    QFile::remove(m_daemon.socketPath());
    ASSERT_TRUE(m_daemon.start({ "--openvpn-programs", "/usr/sbin/openvpn:" + holder }))
        << qPrintable(m_daemon.standardError());

    const QJsonObject reset = call("forceReset");
    EXPECT_EQ(reset.value("code").toInt(-1), 0);
    EXPECT_EQ(reset.value("message").toString(), QStringLiteral("reset"));
    // The marker is written by the SIGTERM handler, so it proves that the signal arrived.
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(marker); }));
    EXPECT_EQ(routesOn("zvtest0"), QStringList());
    EXPECT_EQ(routesOn("other0"), QStringList { "10.99.0.0/24" });
    EXPECT_EQ(product.state(), QProcess::Running);
}

// SetUp's helper already allows /usr/sbin/openvpn, so being an allowed program is not enough to be
// ended by a reset; the profile's place decides.
TEST_F(HelperOpenVPNTest, ResetLeavesAnotherProgramsOpenVPNAlone)
{
    // A plain openvpn whose profile lies outside the product's folders.
    QProcess other;
    killWithTestProcess(other);
    // The hold keeps openvpn waiting without a connection, and its management socket appearing
    // shows that it has started.
    other.start("/usr/sbin/openvpn",
        { "--config", m_daemon.dataRoot(0) + "/profile.ovpn", "--management-hold", "--management-query-passwords",
            "--management", m_daemon.folder() + "/other.sock", "unix" });
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(m_daemon.folder() + "/other.sock"); }))
        << other.readAll().toStdString();
    EXPECT_EQ(call("forceReset").value("message").toString(), QStringLiteral("reset"));
    // Gives a signal half a second to take effect. A false result could also mean that the process
    // had ended earlier, so the state is checked next.
    EXPECT_FALSE(other.waitForFinished(500));
    EXPECT_EQ(other.state(), QProcess::Running) << other.readAll().toStdString();
}

} // namespace
} // namespace zarvo::test
