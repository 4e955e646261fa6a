#include "ZarvoTunnel/Core/OpenVPNManagementEngine.h"
#include "RecordingEngineDelegate.h"
#include "TestSupport.h"
#include "TrustedModuleFolder.h"

#include <QDir>
#include <QFile>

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

// openvpn's side of a restart as its management interface shows it, played by a script in place of openvpn: up; once
// the test has made the file "restart", it restarts by itself into a long hold; released, it reaches the server and
// asks for the password, which it takes only once the test has made the file "take-password". As openvpn does, it
// ignores a signal in its hold and holds again, and a signal before it took the password ends it. Each step goes to the
// record file.
constexpr char restartingOpenVPN[] = R"(import os, select, socket, sys
args = sys.argv[1:]
record = open(os.environ['ZARVO_FAKE_OPENVPN_RECORD'], 'a', buffering=1)
folder = os.path.dirname(os.environ['ZARVO_FAKE_OPENVPN_RECORD'])
link = socket.socket(socket.AF_UNIX)
link.connect(args[args.index('--management') + 1])
pending = b''
def say(*texts):
    link.sendall(b''.join(text.encode() + b'\n' for text in texts))
def command(timeout=None):
    global pending
    while b'\n' not in pending:
        if timeout is not None and not select.select([link], [], [], timeout)[0]:
            return None
        data = link.recv(4096)
        if not data:
            sys.exit(1)
        pending += data
    line, pending = pending.split(b'\n', 1)
    return line.decode().strip()
def until(wanted, holding=False, asking=False, trying=False, timeout=None):
    while True:
        text = command(timeout)
        if text is None:
            return
        if text.startswith('signal'):
            record.write(text + (' in the hold\n' if holding else ' while asking\n' if asking else ' while trying\n' if trying else '\n'))
            if holding:
                say("ERROR: signal 'SIGUSR1' is currently ignored", '>HOLD:Waiting for hold release')
            elif asking:
                say('>FATAL:ERROR: could not read Auth username/password/ok/string from management interface')
                sys.exit(1)
        if text.startswith(wanted):
            return
say('>HOLD:Waiting for hold release:0')
until('hold release')
say(">PASSWORD:Need 'Auth' username/password")
until('password')
say("SUCCESS: 'Auth' password entered, but not yet verified", '>STATE:1,CONNECTED,SUCCESS,198.19.0.2,198.18.0.1,1194,,')
record.write('up\n')
def wait_for(name, **kinds):
    while not os.path.exists(os.path.join(folder, name)):
        until('never', timeout=0.02, **kinds)
wait_for('restart')
say('>STATE:2,RECONNECTING,ping-restart,,,,,', '>HOLD:Waiting for hold release:300')
record.write('holding\n')
until('hold release', holding=True)
record.write('released\n')
say('>STATE:3,WAIT,,,,,,')
wait_for('reach-server', trying=True)
say('>STATE:3,AUTH,,,,,,', ">PASSWORD:Need 'Auth' username/password")
until('password', asking=True)
record.write('asked\n')
wait_for('take-password', asking=True)
say("SUCCESS: 'Auth' password entered, but not yet verified", '>STATE:4,CONNECTED,SUCCESS,198.19.0.2,198.18.0.1,1194,,')
record.write('up again\n')
until('signal SIGTERM')
)";

// A network change while openvpn restarts asks the engine for a restart of its own: in openvpn's hold it cuts the
// pause short, and while openvpn tries the server or asks for the password it waits, so that no signal is ignored or
// ends the session.
TEST_F(OpenVPNManagementEngineTest, restartAskedWhileOpenVPNRestarts_neverSignalsItsHoldOrItsPasswordQuestion)
{
    const QString script = processRoot() + QStringLiteral("/restarting-openvpn.py");
    const QString recordPath = processRoot() + QStringLiteral("/record");
    QFile file(script);
    ASSERT_TRUE(
        file.open(QIODevice::WriteOnly) && file.write(restartingOpenVPN) == qint64(sizeof restartingOpenVPN - 1));
    file.close();
    const QString wrapper = processRoot() + QStringLiteral("/openvpn");
    QFile launcher(wrapper);
    ASSERT_TRUE(launcher.open(QIODevice::WriteOnly)
        && launcher.write(QByteArray("#!/bin/sh\nexec /usr/bin/python3 ") + script.toUtf8() + " \"$@\"\n") > 0);
    launcher.close();
    ASSERT_TRUE(launcher.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    qputenv("ZARVO_FAKE_OPENVPN_RECORD", recordPath.toUtf8());
    const auto record = [&] { return QString::fromUtf8(fileContents(recordPath)); };
    engine.setOpenVPNProgram(wrapper);

    ASSERT_TRUE(engine.connect(QStringLiteral("client\ndev tun\nnobind\n"), "u", "p"));
    ASSERT_TRUE(waitUntil([&] { return record().contains(QStringLiteral("up\n")); })) << record().toStdString();
    ASSERT_TRUE(QFile(processRoot() + QStringLiteral("/restart")).open(QIODevice::WriteOnly));
    // The engine has read the restart (and the hold that came with it).
    ASSERT_TRUE(waitUntil([&] { return delegate.hasEvent(Name::reconnecting); })) << record().toStdString();

    // Its hold asks for 300 s: the release comes at once.
    engine.restart(QStringLiteral("network-change"));
    // Trying the server again: a signal now would cut into the handshake.
    ASSERT_TRUE(waitUntil([&] { return delegate.eventNames().count(QString(Name::wait)) == 1; }))
        << record().toStdString();
    engine.restart(QStringLiteral("network-change"));
    ASSERT_TRUE(QFile(processRoot() + QStringLiteral("/reach-server")).open(QIODevice::WriteOnly));
    ASSERT_TRUE(waitUntil([&] { return record().contains(QStringLiteral("asked\n")); })) << record().toStdString();
    engine.restart(QStringLiteral("network-change"));
    ASSERT_TRUE(QFile(processRoot() + QStringLiteral("/take-password")).open(QIODevice::WriteOnly));
    const auto connections = [&] { return delegate.eventNames().count(QString(Name::connected)); };
    ASSERT_TRUE(waitUntil([&] { return connections() == 2 || delegate.hasEvent(Name::disconnected); }))
        << record().toStdString();

    EXPECT_EQ(record().toStdString(), "up\nholding\nreleased\nasked\nup again\n");
    EXPECT_FALSE(delegate.hasEvent(Name::disconnected)) << delegate.eventNames().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(connections(), 2) << delegate.eventNames().join(QLatin1Char(' ')).toStdString();
    engine.disconnect();
    EXPECT_TRUE(waitUntil([&] { return delegate.hasEvent(Name::disconnected); }));
}

} // namespace
} // namespace zarvo::test
