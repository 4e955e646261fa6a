// Who may make the helper act: real processes of two users the test makes, against a real daemon, with
// polkit (python3-dbusmock's polkitd on the test's private system bus) absent, refusing and allowing.

#include "AuthorisationFixtures.h"
#include "FixtureProcess.h"
#include "HelperDaemonProcess.h"
#include "TestSupport.h"
#include "ZarvoFoundation/ChannelError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <gtest/gtest.h>
#include <memory>
#include <pwd.h>
#include <signal.h>
#include <vector>

namespace zarvo::test {
namespace {

enum class Polkit { absent, refusing, allowing };

std::string polkitName(const ::testing::TestParamInfo<Polkit>& info);

void PrintTo(Polkit polkit, std::ostream* out)
{
    *out << polkitName({ polkit, 0 });
}

std::string polkitName(const ::testing::TestParamInfo<Polkit>& info)
{
    switch (info.param) {
    case Polkit::absent:
        return "PolkitAbsent";
    case Polkit::refusing:
        return "PolkitRefuses";
    case Polkit::allowing:
        return "PolkitAllows";
    }
    return {};
}

// Running and not a zombie.
bool isAlive(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = file.readAll();
    return stat.mid(stat.lastIndexOf(')') + 2, 1) != "Z";
}

class HelperAuthorisationTest : public ::testing::TestWithParam<Polkit>
{
protected:
    void SetUp() override
    {
        ZARVO_SKIP_UNLESS_ROOT("the test makes users and runs the helper's clients as them");
        ASSERT_TRUE(m_alice.made() && m_bob.made());
        ASSERT_TRUE(m_daemon.addDataRoot(m_alice.uid(), m_alice.gid()));
        if (GetParam() != Polkit::absent) {
            m_polkit = std::make_unique<PolkitMock>();
            ASSERT_TRUE(m_polkit->started());
            if (GetParam() == Polkit::allowing) {
                ASSERT_TRUE(m_polkit->allowAll());
            }
        }
        ASSERT_TRUE(m_daemon.start()) << qPrintable(m_daemon.standardError());
        m_client = copyTestClient(m_daemon.folder(), QStringLiteral("client-copy"), true);
    }

    QJsonObject call(const char* method, const QJsonObject& arguments, uint asUid)
    {
        return runHelperClient(m_client,
            { m_daemon.socketPath(), QStringLiteral("raw"), QLatin1String(method),
                QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)) },
            asUid);
    }

    LocalUser m_alice { QStringLiteral("a") };
    LocalUser m_bob { QStringLiteral("b") };
    HelperDaemonProcess m_daemon;
    std::unique_ptr<PolkitMock> m_polkit;
    QString m_client;
};

TEST_P(HelperAuthorisationTest, ContainsTheCallersOwnProcessesAndOthersOnlyWithAnAdministrator)
{
    const bool authorised = GetParam() == Polkit::allowing;
    ProcessAs own(m_alice.uid(), m_alice.gid(), QStringLiteral("/bin/sleep"), { QStringLiteral("600") });
    ProcessAs others(m_bob.uid(), m_bob.gid(), QStringLiteral("/bin/sleep"), { QStringLiteral("600") });
    ProcessAs rootsProcess(0, 0, QStringLiteral("/bin/sleep"), { QStringLiteral("600") });
    QProcess& roots = rootsProcess.process();
    struct Case
    {
        const char* name;
        QProcess& target;
        bool allowed;
    };
    const Case cases[] = {
        { "the caller's own process", own.process(), true },
        { "another user's process", others.process(), authorised },
        { "root's process", roots, authorised },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ASSERT_EQ(testCase.target.state(), QProcess::Running);
        const qint64 pid = testCase.target.processId();
        const QJsonObject result = call("containProcess", { { "pid", pid }, { "action", "kill" } }, m_alice.uid());
        if (testCase.allowed) {
            EXPECT_EQ(result.value("code").toInt(-1), 0) << qPrintable(QJsonDocument(result).toJson());
            EXPECT_EQ(result.value("message").toString(), QString::number(pid));
            EXPECT_TRUE(testCase.target.waitForFinished(20000));
        } else {
            EXPECT_EQ(result.value("code").toInt(-1), 1);
            EXPECT_EQ(result.value("message").toString(), QStringLiteral("not_authorized"));
            EXPECT_TRUE(isAlive(pid));
        }
    }
    // Polkit was asked about the caller's process, with the desktop allowed to ask for a password.
    if (m_polkit) {
        const QString asked = m_polkit->calls();
        EXPECT_TRUE(asked.contains(QStringLiteral("'CheckAuthorization', [<('unix-process', {'pid': <uint32 ")))
            << qPrintable(asked);
        EXPECT_TRUE(asked.contains(QStringLiteral("'start-time': <uint64 "))) << qPrintable(asked);
        EXPECT_TRUE(asked.contains(QStringLiteral("'uid': <%1>})>").arg(m_alice.uid()))) << qPrintable(asked);
        EXPECT_TRUE(asked.contains(QStringLiteral("<'com.tessarivane.vpn.helper.contain-other-process'>, <@a{ss} "
                                                  "{}>, <uint32 1>")))
            << qPrintable(asked);
    }
    if (!authorised) {
        const QString line
            = QStringLiteral("helper: refused containProcess for uid %1: not authorized").arg(m_alice.uid());
        EXPECT_TRUE(waitUntil([&] { return m_daemon.standardError().contains(line); }));
    }
}

TEST_P(HelperAuthorisationTest, MachineWideWorkNeedsAnAdministrator)
{
    const bool authorised = GetParam() == Polkit::allowing;
    const QString root = m_daemon.dataRoot(m_alice.uid());
    ASSERT_TRUE(QDir().mkpath(m_daemon.agentFolder() + "/logs"));
    struct Case
    {
        const char* method;
        QJsonObject arguments;
        bool machineWide;
        const char* answerOnceAllowed; // empty: not run when allowed (it would remove the product)
    };
    const Case cases[] = {
        { "ping", {}, false, "9" },
        { "readLog", { { "path", root + "/openvpn.log" }, { "lines", 10 } }, false, "no_log_file" },
        { "readLog", { { "path", m_daemon.agentFolder() + "/logs/ossec.log" }, { "lines", 10 } }, true, "no_log_file" },
        { "installPackage", { { "path", root + "/ZarvoClient-4.pkg" } }, true, "package_missing" },
        { "wazuhSetManager", { { "address", "192.0.2.7" } }, true, nullptr },
        { "wazuhInstall", { { "packagePath", root + "/agent.deb" } }, true, "package_missing" },
        { "wazuhUninstall", {}, true, nullptr },
        { "uninstall", {}, true, nullptr },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.method) + " " + QJsonDocument(testCase.arguments).toJson().toStdString());
        const bool refused = testCase.machineWide && !authorised;
        if (!refused && !testCase.answerOnceAllowed)
            continue;
        const QJsonObject result = call(testCase.method, testCase.arguments, m_alice.uid());
        if (refused) {
            EXPECT_EQ(result.value("code").toInt(-1), 1) << qPrintable(QJsonDocument(result).toJson());
            EXPECT_EQ(result.value("message").toString(), QStringLiteral("not_authorized"));
            const QString line = QStringLiteral("helper: refused %1 for uid %2: not authorized")
                                     .arg(QLatin1String(testCase.method))
                                     .arg(m_alice.uid());
            EXPECT_TRUE(waitUntil([&] { return m_daemon.standardError().contains(line); }));
        } else {
            EXPECT_EQ(result.value("message").toString(), QLatin1String(testCase.answerOnceAllowed))
                << qPrintable(QJsonDocument(result).toJson());
        }
    }
    // Nothing of the machine was touched by the refused calls: the daemon still serves.
    EXPECT_EQ(call("ping", {}, m_alice.uid()).value("message").toString(), QStringLiteral("9"));
}

// The endpoint agent answers to the company: whoever sits at the console stops, re-points, enrols, re-keys
// or removes it only as an administrator, and may only start it. Each row runs against the stand-in agent; a refused
// one leaves its configuration, its keys and its tools untouched.
TEST_P(HelperAuthorisationTest, TheEndpointAgentChangesOnlyWithAnAdministrator)
{
    const bool authorised = GetParam() == Polkit::allowing;
    ASSERT_TRUE(m_daemon.installAgentStandIn());
    const QString agent = m_daemon.agentFolder();
    const auto contents = [&agent] {
        QByteArray all;
        for (const char* file : { "/etc/ossec.conf", "/etc/client.keys" }) {
            QFile read(agent + QLatin1String(file));
            all += read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray("missing");
        }
        return all;
    };
    const QByteArray before = contents();
    const QByteArray key = "042 desk-17 any 00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
    struct Case
    {
        const char* name;
        const char* method;
        QJsonObject arguments;
        const char* answerOnceAllowed;
    };
    const Case cases[] = {
        { "stop", "wazuhService", { { "action", "stop" } }, "stop" },
        { "re-point", "wazuhSetManager", { { "address", "manager.example" } }, "restarted" },
        { "re-point with a port", "wazuhSetManager", { { "address", "manager.example:1514" } }, "invalid_address" },
        { "enrol", "wazuhEnroll", { { "manager", "m.example" }, { "agentName", "" }, { "password", "" } }, "enrolled" },
        { "import a key", "wazuhImportKey", { { "key", QString::fromLatin1(key.toBase64()) } }, "imported" },
        { "uninstall", "wazuhUninstall", {}, "not_installed_by_zarvo" },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QJsonObject result = call(testCase.method, testCase.arguments, m_alice.uid());
        if (authorised) {
            EXPECT_EQ(result.value("message").toString(), QLatin1String(testCase.answerOnceAllowed))
                << qPrintable(QJsonDocument(result).toJson());
            continue;
        }
        EXPECT_EQ(result.value("code").toInt(-1), 1) << qPrintable(QJsonDocument(result).toJson());
        EXPECT_EQ(result.value("message").toString(), QStringLiteral("not_authorized"));
    }
    if (!authorised) {
        EXPECT_EQ(contents(), before);
        EXPECT_FALSE(QFileInfo::exists(agent + QStringLiteral("/calls")));
        EXPECT_TRUE(m_daemon.toolCalls(QStringLiteral("systemctl")).filter(QStringLiteral("wazuh-agent")).isEmpty());
    }
    // Starting the agent keeps it reporting: anyone may.
    for (const char* action : { "start", "restart" }) {
        SCOPED_TRACE(action);
        EXPECT_EQ(call("wazuhService", { { "action", action } }, m_alice.uid()).value("message").toString(),
            QLatin1String(action));
    }
}

// The questions polkit was asked so far.
int questionsAsked(const PolkitMock* polkit)
{
    return polkit ? static_cast<int>(polkit->calls().count(QStringLiteral("'CheckAuthorization'"))) : 0;
}

// Switching the tunnel service on or off is the machine's: the helper asks once, for its own action, and
// runs the service manager itself; without an administrator's yes the unit is never touched.
TEST_P(HelperAuthorisationTest, SwitchingTheTunnelServiceIsOneAdministratorActEach)
{
    const bool authorised = GetParam() == Polkit::allowing;
    for (const bool enabled : { true, false }) {
        SCOPED_TRACE(enabled ? "on" : "off");
        const int asked = questionsAsked(m_polkit.get());
        const QJsonObject result = call("setTunnelService", { { "enabled", enabled } }, m_alice.uid());
        EXPECT_EQ(result.value("message").toString(),
            authorised ? QLatin1String(enabled ? "enabled" : "disabled") : QLatin1String("not_authorized"))
            << qPrintable(QJsonDocument(result).toJson());
        EXPECT_EQ(questionsAsked(m_polkit.get()) - asked, m_polkit ? 1 : 0);
    }
    if (m_polkit) {
        EXPECT_TRUE(m_polkit->calls().contains(
            QStringLiteral("<'com.tessarivane.vpn.helper.switch-tunnel-service'>, <@a{ss} {}>, <uint32 1>")))
            << qPrintable(m_polkit->calls());
    }
    const QStringList expected = authorised ? QStringList { "enable --now com.tessarivane.vpn.client.tunnel.socket",
        "disable --now com.tessarivane.vpn.client.tunnel.socket" }
                                            : QStringList();
    EXPECT_EQ(m_daemon.toolCalls(QStringLiteral("systemctl")), expected);
}

// Removing the product takes the endpoint agent this product installed with it, on one question: the
// product's removal, never the agent's own as well.
TEST_P(HelperAuthorisationTest, UninstallRemovesTheProductAndItsAgentOnOneQuestion)
{
    const bool authorised = GetParam() == Polkit::allowing;
    // No real package tool or network tool runs: the package removal is only recorded.
    m_daemon.process().kill();
    m_daemon.process().waitForFinished();
    QFile::remove(m_daemon.socketPath());
    ASSERT_TRUE(m_daemon.start({ "--dpkg", "/bin/true", "--ip", "/bin/true", "--resolvectl", "/bin/true" }))
        << qPrintable(m_daemon.standardError());
    ASSERT_TRUE(m_daemon.installAgentStandIn());
    QFile marker(m_daemon.agentMarker());
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();

    const QJsonObject result = call("uninstall", {}, m_alice.uid());
    EXPECT_EQ(result.value("message").toString(),
        authorised ? QStringLiteral("uninstalled") : QStringLiteral("not_authorized"))
        << qPrintable(QJsonDocument(result).toJson());
    EXPECT_EQ(questionsAsked(m_polkit.get()), m_polkit ? 1 : 0) << qPrintable(m_polkit ? m_polkit->calls() : "");
    if (m_polkit) {
        EXPECT_TRUE(m_polkit->calls().contains(QStringLiteral("'com.tessarivane.vpn.helper.remove-product'")));
        EXPECT_FALSE(m_polkit->calls().contains(QStringLiteral("'com.tessarivane.vpn.helper.manage-agent'")));
    }
    if (authorised) {
        EXPECT_TRUE(m_daemon.process().waitForFinished(20000));
        EXPECT_FALSE(QFileInfo::exists(m_daemon.agentFolder()));
        EXPECT_FALSE(QFileInfo::exists(m_daemon.agentMarker()));
        EXPECT_EQ(m_daemon.toolCalls(QStringLiteral("systemd-run")).filter("--remove zarvo-client").size(), 1)
            << qPrintable(m_daemon.toolCalls(QStringLiteral("systemd-run")).join('\n'));
    } else {
        EXPECT_TRUE(QFileInfo::exists(m_daemon.agentFolder() + QStringLiteral("/bin/wazuh-control")));
        EXPECT_TRUE(m_daemon.toolCalls(QStringLiteral("systemd-run")).isEmpty());
        EXPECT_EQ(call("ping", {}, m_alice.uid()).value("message").toString(), QStringLiteral("9"));
    }
}

class HelperAdmissionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZARVO_SKIP_UNLESS_ROOT("the helper runs as root; its clients run as users the test makes");
        ASSERT_TRUE(m_daemon.start()) << qPrintable(m_daemon.standardError());
    }

    HelperDaemonProcess m_daemon;
};

// python3 (which nobody signed) connects, writes a request to kill the pid, then executes the signed
// client, which keeps the connection and prints the first frame the helper sends on it.
const char* const execSwap = R"(import json, os, socket, struct, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])
body = json.dumps({'id': 1, 'method': 'containProcess', 'arguments': {'pid': int(sys.argv[3]), 'action': 'kill'}}).encode()
s.sendall(struct.pack('>I', len(body)) + body)
os.set_inheritable(s.fileno(), True)
os.execv(sys.argv[2], [sys.argv[2], sys.argv[1], 'inherited', str(s.fileno())])
)";

// The helper is stopped while the program connects, writes and becomes the signed client, so that its
// admission always sees the signed program: what was written before is never served.
TEST_F(HelperAdmissionTest, FramesWrittenBeforeTheSignedClientWasExecutedAreNeverServed)
{
    ProcessAs sleeper(0, 0, QStringLiteral("/bin/sleep"), { QStringLiteral("600") });
    QProcess& target = sleeper.process();
    ASSERT_EQ(target.state(), QProcess::Running);

    const pid_t helper = static_cast<pid_t>(m_daemon.process().processId());
    // 0 would stop this test's whole process group.
    ASSERT_GT(helper, 0);
    ASSERT_EQ(::kill(helper, SIGSTOP), 0);
    struct Resume
    {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume { helper };
    QProcess swapped;
    killWithTestProcess(swapped);
    swapped.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral("-c"), QLatin1String(execSwap), m_daemon.socketPath(), signedTestClient(),
            QString::number(target.processId()) });
    ASSERT_TRUE(swapped.waitForStarted());
    const QString exe = QStringLiteral("/proc/%1/exe").arg(swapped.processId());
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(exe).symLinkTarget() == signedTestClient(); }));
    ::kill(helper, SIGCONT);

    ASSERT_TRUE(swapped.waitForFinished(30000));
    const QJsonObject printed = QJsonDocument::fromJson(swapped.readAllStandardOutput()).object();
    EXPECT_EQ(printed.value("frame").toObject(),
        encodeRefusalFrame(QStringLiteral("permission denied: the client wrote before it was admitted")))
        << qPrintable(QJsonDocument(printed).toJson());
    EXPECT_TRUE(isAlive(target.processId()));
    EXPECT_TRUE(waitUntil([&] {
        return m_daemon.standardError().contains(
            "helper: refused a client: permission denied: the client wrote before it was admitted");
    }));
    // The signed client that waits for the verdict is served.
    EXPECT_EQ(runHelperClient(signedTestClient(), { m_daemon.socketPath(), QStringLiteral("ping") })
                  .value("message")
                  .toString(),
        QStringLiteral("9"));
}

// The other way round: the signed client is admitted, then executes python3 (which nobody signed) on the
// same connection, keeping its pid, uid and start time. What python writes is refused and never served.
const char* const afterExec = R"(import json, os, socket, struct, sys
s = socket.socket(fileno=int(sys.argv[2]))
body = json.dumps({'id': 1, 'method': 'containProcess', 'arguments': {'pid': int(sys.argv[1]), 'action': 'kill'}}).encode()
s.sendall(struct.pack('>I', len(body)) + body)
def read(n):
    data = b''
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk: break
        data += chunk
    return data
length = struct.unpack('>I', read(4))[0]
print(json.dumps({'frame': json.loads(read(length))}))
)";

TEST_F(HelperAdmissionTest, FramesOfAProgramTheAdmittedClientExecutedAreRefused)
{
    ProcessAs sleeper(0, 0, QStringLiteral("/bin/sleep"), { QStringLiteral("600") });
    QProcess& target = sleeper.process();
    ASSERT_EQ(target.state(), QProcess::Running);
    const QJsonObject printed = runHelperClient(signedTestClient(),
        { m_daemon.socketPath(), QStringLiteral("admitted-exec"), QStringLiteral("/usr/bin/python3"),
            QStringLiteral("-c"), QLatin1String(afterExec), QString::number(target.processId()) });
    EXPECT_EQ(printed.value("frame").toObject(),
        encodeRefusalFrame(
            QStringLiteral("permission denied: a request came from another program than the admitted one")))
        << qPrintable(QJsonDocument(printed).toJson());
    EXPECT_TRUE(isAlive(target.processId()));
}

// Subordinate uids (the ranges useradd gives every account) have no passwd entry: their connections are
// refused at once and hold nothing of the caps, so a user flooding from them locks nobody out.
TEST_F(HelperAdmissionTest, ConnectionsFromUidsWithoutAnAccountAreRefusedAndOthersServed)
{
    const QString program = copyTestClient(m_daemon.folder(), QStringLiteral("client-copy"), true);
    LocalUser alice(QStringLiteral("a"));
    ASSERT_TRUE(alice.made());
    std::vector<std::unique_ptr<QProcess>> flood;
    // As many as the caps hold: eight uids with the per-user cap each fill the total.
    for (uid_t uid = 3990001; uid <= 3990008; ++uid) {
        ASSERT_EQ(::getpwuid(uid), nullptr) << uid;
        auto& holder = flood.emplace_back(std::make_unique<QProcess>());
        killWithTestProcess(*holder);
        holder->start(QStringLiteral("/usr/bin/setpriv"),
            { QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(uid),
                QStringLiteral("--clear-groups"), program, m_daemon.socketPath(), QStringLiteral("hold"),
                QString::number(64) });
    }
    for (const auto& holder : flood) {
        ASSERT_TRUE(holder->waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return holder->canReadLine(); }, 60s));
        const QJsonObject held = QJsonDocument::fromJson(holder->readLine()).object();
        EXPECT_EQ(held.value("held").toInt(-1), 0) << qPrintable(QJsonDocument(held).toJson());
        EXPECT_TRUE(held.value("refusal").toString().contains("the user has no account on this machine"));
    }
    // The holders still run with whatever they hold; a real user is served.
    EXPECT_EQ(runHelperClient(program, { m_daemon.socketPath(), QStringLiteral("ping") }, alice.uid())
                  .value("message")
                  .toString(),
        QStringLiteral("9"));
    for (const auto& holder : flood) {
        holder->closeWriteChannel();
        EXPECT_TRUE(holder->waitForFinished(30000));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Polkit, HelperAuthorisationTest, ::testing::Values(Polkit::absent, Polkit::refusing, Polkit::allowing), polkitName);

} // namespace
} // namespace zarvo::test
