// The endpoint agent through the real daemon, with the stand-in agent of tests/fixtures/wazuh-agent and a
// recording systemctl.

#include "AgentPackageKeys.h"
#include "HelperDaemonProcess.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvo::test {
namespace {

// Four space-separated fields: an ID, a name, an address word and 64 hexadecimal digits. The
// import test sends this plain form and expects its Base64 encoding to reach the tool.
const QByteArray plainKey = "042 desk-17 any 00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// Creates missing parent folders and replaces old content. Empty content leaves an empty file,
// which the tests use as a flag. A failed open is a fatal failure that returns from this function
// alone, so the calling test runs on.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

class HelperAgentTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so no test talks to a daemon that did
    // not start.
    void SetUp() override
    {
        ZARVO_SKIP_UNLESS_ROOT("the helper drives the agent as root");
        ASSERT_TRUE(m_daemon.start()) << qPrintable(m_daemon.standardError());
    }

    // ASSERT needs a void function, and its failure ends this helper, not the test that called it.
    void installStandIn(bool withUnit = true) { ASSERT_TRUE(m_daemon.installAgentStandIn(withUnit)); }

    QString agent() const { return m_daemon.agentFolder(); }
    QString unitFile() const { return m_daemon.agentUnitFile(); }

    // Sends the method name and its arguments as one compact JSON text through the client's raw
    // mode, so a test can pass values such as a misspelt action straight to the daemon.
    QJsonObject call(const char* method, const QJsonObject& arguments = {})
    {
        return runHelperClient(signedTestClient(),
            { m_daemon.socketPath(), "raw", method, QJsonDocument(arguments).toJson(QJsonDocument::Compact) });
    }

    // (code, message) of a call, for table comparisons.
    std::pair<int, std::string> answer(const char* method, const QJsonObject& arguments = {})
    {
        // A reply without a numeric code becomes -1, which matches none of the expected 0 or 1
        // answers.
        const QJsonObject result = call(method, arguments);
        return { result.value("code").toInt(-1), result.value("message").toString().toStdString() };
    }

    QJsonObject status()
    {
        // The message of this reply is itself JSON text, so it is parsed a second time. Text that
        // does not parse gives an empty object, which fails the comparisons below.
        return QJsonDocument::fromJson(call("wazuhStatus").value("message").toString().toUtf8()).object();
    }

    // GoogleTest builds a new fixture for each test, so installed files, recorded calls and log
    // lines do not carry over between tests.
    HelperDaemonProcess m_daemon;
};

TEST_F(HelperAgentTest, StatusDescribesTheAgentWithAllSevenMembers)
{
    const QJsonObject missing = status();
    // Comparing whole objects also catches a missing or an additional member, not just a wrong
    // value.
    EXPECT_EQ(missing,
        (QJsonObject { { "installed", false }, { "running", false }, { "registered", false }, { "manager", "" },
            { "agent_id", "" }, { "agent_name", "" }, { "version", "" } }));

    installStandIn();
    // The file's presence is the signal, as it has no content. It has to exist before the status
    // call that expects running to be true.
    writeFile(agent() + "/var/running", "");
    EXPECT_EQ(status(),
        (QJsonObject { { "installed", true }, { "running", true }, { "registered", true },
            { "manager", "old-manager.example" }, { "agent_id", "001" }, { "agent_name", "laptop" },
            { "version", "v4.14.5" } }));

    struct Case
    {
        const char* name;
        QByteArray keys;
        QByteArray version;
        bool registered;
        const char* id;
        const char* versionText;
    };
    // Blank lines before the first entry are skipped, so the first row yields ID 002. A line with
    // one field does not count as registered. An empty or unreadable version in the JSON file
    // falls back to v4.14.5, the text reported before that file was replaced, while a usable one
    // is given as written, without the v.
    const Case cases[] = {
        { "leading empty lines", "\n\n002 desk any k\n", R"({"version": "4.14.5"})", true, "002", "4.14.5" },
        { "a single field", "003\n", R"({"version": ""})", false, "", "v4.14.5" },
        { "no keys, bad version file", "", "not json", false, "", "v4.14.5" },
    };
    // All rows use the same running daemon, so a status remembered from an earlier call would fail
    // here.
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        writeFile(agent() + "/etc/client.keys", testCase.keys);
        writeFile(agent() + "/VERSION.json", testCase.version);
        const QJsonObject reported = status();
        // Values that cannot be found are reported as empty members, not left out.
        EXPECT_EQ(reported.size(), 7);
        EXPECT_EQ(reported.value("registered").toBool(), testCase.registered);
        EXPECT_EQ(reported.value("agent_id").toString().toStdString(), testCase.id);
        EXPECT_EQ(reported.value("version").toString().toStdString(), testCase.versionText);
    }
}

TEST_F(HelperAgentTest, ServiceAnswersEveryCodeWord)
{
    using Answer = std::pair<int, std::string>;
    // The action is valid, so the missing agent is the reason for this refusal.
    EXPECT_EQ(answer("wazuhService", { { "action", "start" } }), (Answer { 1, "wazuh_not_installed" }));
    installStandIn();
    // Action words are case-sensitive: neither Start nor RESTART is taken for its lower-case form.
    EXPECT_EQ(answer("wazuhService", { { "action", "Start" } }), (Answer { 1, "invalid_action" }));
    EXPECT_EQ(answer("wazuhService", { { "action", "RESTART" } }), (Answer { 1, "invalid_action" }));

    EXPECT_EQ(answer("wazuhService", { { "action", "restart" } }), (Answer { 0, "restart" }));
    EXPECT_EQ(answer("wazuhService", { { "action", "stop" } }), (Answer { 0, "stop" }));
    // The refused actions left no call here. The reload comes once, ahead of the restart that
    // needs the new drop-in, and stop adds none.
    EXPECT_EQ(
        m_daemon.toolCalls("systemctl"), (QStringList { "daemon-reload", "restart wazuh-agent", "stop wazuh-agent" }));
    // The unit itself had no restart setting of its own to respect, so the helper adds one in a
    // drop-in beside it instead of editing the unit.
    EXPECT_EQ(fileContents(unitFile() + ".d/zarvo-restart.conf"), QByteArray("[Service]\nRestart=always\n"));

    // Without a unit the control tool does the work; a start that outlives its limit times out.
    QFile::remove(unitFile());
    EXPECT_EQ(answer("wazuhService", { { "action", "restart" } }), (Answer { 0, "restart" }));
    EXPECT_TRUE(fileContents(agent() + "/calls/wazuh-control").endsWith("start\n"));
    // The tool's output comes back unchanged, including its newline, but its status does not: the
    // file says 3 and the answer's code is 1.
    writeFile(agent() + "/script/wazuh-control.start.status", "3");
    EXPECT_EQ(answer("wazuhService", { { "action", "start" } }), (Answer { 1, "wazuh-control: start refused\n" }));
    // The refusal has to go first, or the next start could fail for that reason instead of running
    // out of time.
    QFile::remove(agent() + "/script/wazuh-control.start.status");
    // This delay must stay longer than the helper's limit for a start. If that limit is raised
    // beyond it, the timeout answer below no longer comes.
    writeFile(agent() + "/script/wazuh-control.start.delay", "30");
    EXPECT_EQ(answer("wazuhService", { { "action", "start" } }), (Answer { 1, "timeout" }));
}

TEST_F(HelperAgentTest, ARefusingServiceManagerFallsBackToTheControlTool)
{
    installStandIn();
    writeFile(m_daemon.toolPath("systemctl") + ".status", "1");
    EXPECT_EQ(answer("wazuhService", { { "action", "start" } }), (std::pair<int, std::string> { 0, "start" }));
    EXPECT_TRUE(fileContents(agent() + "/calls/wazuh-control").endsWith("start\n"));
    // The log line travels over the daemon's standard error, apart from the reply, so it may
    // arrive after the answer and has to be waited for.
    EXPECT_TRUE(waitUntil([&] {
        return m_daemon.standardError().contains(
            "wazuh: launchd_refused bootstrap=1:Job for wazuh-agent.service failed. kickstart=1:Job for "
            "wazuh-agent.service failed. — starting unsupervised via wazuh-control");
    })) << qPrintable(m_daemon.standardError());

    // Any user may ask for a start: the same failing start again writes no more lines within the caller's window.
    for (int again = 0; again < 5; ++again)
        EXPECT_EQ(answer("wazuhService", { { "action", "start" } }).first, 0);
    // The first start and the five repeats make six failing starts, yet one line. Each repeat
    // still answers 0, so only the logging is limited, not the fallback.
    EXPECT_EQ(m_daemon.standardError().count("launchd_refused"), 1) << qPrintable(m_daemon.standardError());
}

TEST_F(HelperAgentTest, AnExistingRestartSettingIsNeverRewritten)
{
    installStandIn();
    writeFile(unitFile(), "[Service]\nExecStart=/bin/true\nRestart=no\n");
    EXPECT_EQ(answer("wazuhService", { { "action", "start" } }).first, 0);
    EXPECT_FALSE(QFile::exists(unitFile() + ".d/zarvo-restart.conf"));
    // With no drop-in written there is nothing to reload. A start request also reaches systemctl
    // as restart.
    EXPECT_EQ(m_daemon.toolCalls("systemctl"), QStringList { "restart wazuh-agent" });
}

TEST_F(HelperAgentTest, SetsTheManagerAddressKeepingOwnerModeAndTheFirstBackup)
{
    using Answer = std::pair<int, std::string>;
    const QString config = agent() + "/etc/ossec.conf";
    EXPECT_EQ(answer("wazuhSetManager", { { "address", "manager.example" } }), (Answer { 1, "wazuh_not_installed" }));
    installStandIn();
    const QByteArray original = fileContents(config);
    // The daemon runs as root, so a file it simply recreated would belong to root. A different
    // owner makes that loss visible.
    ASSERT_EQ(::chown(QFile::encodeName(config).constData(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(config).constData(), 0640), 0);

    // Made of plain letters, so its length is what the refusal must rest on.
    const QString tooLong(254, 'a');
    for (const QString& address :
        { tooLong, QStringLiteral("   "), QStringLiteral("a b"), QStringLiteral("http://x"), QStringLiteral("x/y") }) {
        SCOPED_TRACE(address.toStdString());
        EXPECT_EQ(answer("wazuhSetManager", { { "address", address } }), (Answer { 1, "invalid_address" }));
    }
    EXPECT_EQ(fileContents(config), original);

    // Outer white space is trimmed, so this is stored as fe80::1, whereas the inner space of "a b"
    // was refused above. Colons are accepted for IPv6 addresses.
    EXPECT_EQ(answer("wazuhSetManager", { { "address", " fe80::1\n" } }), (Answer { 0, "restarted" }));
    EXPECT_TRUE(fileContents(config).contains("<address>fe80::1</address>"));
    // The struct keyword is needed because stat is also a function. The variable hides the
    // fixture's status() within this test.
    struct stat status
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(config).constData(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);
    // The mask drops the file type bits of st_mode and keeps the permission and special bits.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(fileContents(config + ".zarvo-bak"), original);

    EXPECT_EQ(answer("wazuhSetManager", { { "address", "manager.example" } }), (Answer { 0, "restarted" }));
    // A backup renewed on each change would now hold fe80::1, and the configuration from before
    // the first change would be lost.
    EXPECT_EQ(fileContents(config + ".zarvo-bak"), original);
    // Setting the address already in place is reported as such, not as a restart.
    EXPECT_EQ(answer("wazuhSetManager", { { "address", "manager.example" } }), (Answer { 0, "unchanged" }));

    struct Case
    {
        const char* name;
        QByteArray text;
        Answer answer;
        QByteArray expected;
    };
    // Each existing address element is replaced, so x and y both become m.example. Without one, an
    // element is inserted directly after the opening server tag, indented by six spaces. With
    // neither, the call fails and the text stays as it was.
    const Case cases[] = {
        { "two address elements", "<a><address>x</address><address>y</address></a>", { 0, "restarted" },
            "<a><address>m.example</address><address>m.example</address></a>" },
        { "a server block only", "<server>\n</server>", { 0, "restarted" },
            "<server>\n      <address>m.example</address>\n</server>" },
        { "neither", "<client></client>", { 1, "no_server_block" }, "<client></client>" },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        writeFile(config, testCase.text);
        EXPECT_EQ(answer("wazuhSetManager", { { "address", "m.example" } }), testCase.answer);
        EXPECT_EQ(fileContents(config), testCase.expected);
    }
}

TEST_F(HelperAgentTest, ImportsAKeyThroughStandardInputAndDropsStaleIdentities)
{
    using Answer = std::pair<int, std::string>;
    installStandIn();
    const QByteArray shortKey = "042 desk-17 any 00112233";
    // In order: text that is no key in either form, a key of eight digits, an ID that is not a
    // number, and an entry with three fields instead of four.
    for (const QByteArray& key : { QByteArray("not a key"), shortKey.toBase64(),
             QByteArray("x42 desk-17 any 00112233445566778899aabbccddeeff00112233").toBase64(),
             QByteArray("042 desk-17 00112233445566778899aabbccddeeff00112233").toBase64() }) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(answer("wazuhImportKey", { { "key", QString::fromLatin1(key) } }), (Answer { 1, "invalid_key" }));
    }

    // The plain form goes to the tool as its Base64 encoding, on standard input only.
    EXPECT_EQ(answer("wazuhImportKey", { { "key", QString::fromLatin1(plainKey) } }), (Answer { 0, "imported" }));
    // The empty argument list matters: command lines can be read by other users through the
    // process list. The menu choice, the key and the confirmation arrive as input lines.
    const QByteArray calls = fileContents(agent() + "/calls/manage_agents");
    EXPECT_TRUE(calls.startsWith("arguments: \nconfirmed: y\nI\n" + plainKey.toBase64() + "\ny\n"))
        << calls.toStdString();
    EXPECT_EQ(fileContents(agent() + "/etc/client.keys"), plainKey + "\n");

    // A tool that says yes but registers nothing fails, and prunes nothing.
    writeFile(agent() + "/script/manage_agents.ignore", "");
    // A well-formed key with a new ID, sent as Base64 this time, so the failure cannot come from
    // the key check.
    const QByteArray other = "043 desk-18 any 00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
    EXPECT_EQ(answer("wazuhImportKey", { { "key", QString::fromLatin1(other.toBase64()) } }),
        (Answer { 1, "import_failed" }));
    // Pruning must wait until the new identity is really in the file. Done earlier, this failed
    // import would have cost the machine its working registration.
    EXPECT_EQ(fileContents(agent() + "/etc/client.keys"), plainKey + "\n");
}

TEST_F(HelperAgentTest, EnrolsWithThePasswordInAPrivateFileOnly)
{
    using Answer = std::pair<int, std::string>;
    EXPECT_EQ(answer("wazuhEnroll", { { "manager", "m.example" }, { "agentName", "" }, { "password", "" } }),
        (Answer { 1, "agent_auth_missing" }));
    installStandIn();
    EXPECT_EQ(answer("wazuhEnroll", { { "manager", "m example" }, { "agentName", "" }, { "password", "" } }),
        (Answer { 1, "invalid_manager" }));
    EXPECT_EQ(answer("wazuhEnroll", { { "manager", "m.example" }, { "agentName", "a/b" }, { "password", "" } }),
        (Answer { 1, "invalid_agent_name" }));

    // An empty name and an empty password are valid and mean leaving them out: the log below shows
    // neither -A nor a password file for this call.
    EXPECT_EQ(answer("wazuhEnroll", { { "manager", "m.example" }, { "agentName", "" }, { "password", "" } }),
        (Answer { 0, "enrolled" }));
    EXPECT_EQ(answer("wazuhEnroll",
                  { { "manager", " m.example " }, { "agentName", "desk-17" }, { "password", "s3cret enrol" } }),
        (Answer { 0, "enrolled" }));
    // The exact match shows three things: the refused requests never ran the tool, the manager was
    // trimmed, and the password is absent from the arguments but present in a file with mode 600.
    EXPECT_EQ(fileContents(agent() + "/calls/agent-auth"),
        QByteArray("arguments: -m m.example\narguments: -m m.example -A desk-17\npassword file: 600 s3cret enrol\n"));
    // The password file exists for the tool's run and must be gone once the call has answered.
    EXPECT_FALSE(QFile::exists(agent() + "/etc/authd.pass"));

    writeFile(agent() + "/script/agent-auth.status", "1");
    EXPECT_EQ(answer("wazuhEnroll", { { "manager", "m.example" }, { "agentName", "" }, { "password", "" } }),
        (Answer { 1, "enroll_failed" }));
}

TEST_F(HelperAgentTest, UninstallLeavesAnAgentThisProductDidNotInstall)
{
    using Answer = std::pair<int, std::string>;
    installStandIn();
    // Leaving a foreign agent alone counts as success, hence code 0 with its own word.
    EXPECT_EQ(answer("wazuhUninstall"), (Answer { 0, "not_installed_by_zarvo" }));
    EXPECT_TRUE(QFile::exists(agent() + "/bin/wazuh-control"));
    EXPECT_TRUE(m_daemon.toolCalls("systemctl").isEmpty());

    // The marker's presence is what changes the outcome: the same call now removes the agent
    // folder, the unit and the marker itself.
    writeFile(m_daemon.agentMarker(), "");
    EXPECT_EQ(answer("wazuhUninstall"), (Answer { 0, "uninstalled" }));
    EXPECT_FALSE(QFile::exists(agent()));
    EXPECT_FALSE(QFile::exists(unitFile()));
    EXPECT_FALSE(QFile::exists(m_daemon.agentMarker()));
    // One call both stops and disables the service, as --now adds the stop to the disable.
    EXPECT_EQ(m_daemon.toolCalls("systemctl"), QStringList { "disable --now wazuh-agent" });
}

// An empty dpkg database for the helper's --package-root.
bool makePackageRoot(const QString& root)
{
    for (const char* folder : { "var/lib/dpkg/info", "var/lib/dpkg/updates" })
        if (!QDir(root).mkpath(folder))
            return false;
    writeFile(root + "/var/lib/dpkg/status", "");
    // writeFile returns nothing, so the check for the file turns its outcome into this function's
    // result.
    return QFile::exists(root + "/var/lib/dpkg/status");
}

// Does without the fixture because the keyring and the package root are start arguments: both must
// exist before the daemon is started.
TEST(HelperAgentInstallTest, InstallsOnlyTheVendorsSignedPackageAndMarksIt)
{
    ZARVO_SKIP_UNLESS_ROOT("the helper installs packages as root");
    HelperDaemonProcess daemon;
    AgentPackageKeys keys(daemon.folder());
    ASSERT_TRUE(keys.make());
    const QString root = daemon.folder() + "/pkgroot";
    ASSERT_TRUE(makePackageRoot(root));
    ASSERT_TRUE(daemon.start({ "--agent-keyring", keys.keyring(), "--package-root", root }))
        << qPrintable(daemon.standardError());
    ASSERT_TRUE(QDir().mkpath(daemon.dataRoot(0) + "/agent"));
    const QString package = daemon.dataRoot(0) + "/agent/wazuh-agent.deb";
    // Folds both outcomes into one string, the message on success and the error word otherwise, so
    // each result takes a single comparison.
    const auto install = [&](const QString& path) {
        const QJsonObject result = runHelperClient(signedTestClient(), { daemon.socketPath(), "wazuhInstall", path });
        return result.value("ok").toBool() ? result.value("message").toString().toStdString()
                                           : result.value("word").toString().toStdString();
    };
    // Counts staging entries left in the state folder. It must be zero after refusals and after a
    // successful installation alike.
    const auto staged
        = [&] { return QDir(daemon.stateFolder()).entryList({ "zarvo-wazuh-*" }, QDir::AllEntries).size(); };

    struct Case
    {
        const char* name;
        std::function<bool()> prepare;
        const char* word;
    };
    // In the last row the signature was made over the package with x, then the package was rebuilt
    // with y. The vendor's key is right but the content no longer matches, which gives the same
    // word as no signature, not the wrong-signer one.
    const Case cases[] = {
        { "no signature", [&] { return buildTestPackage(package, "wazuh-agent", "x"); }, "package_untrusted" },
        { "signed by another key",
            [&] { return buildTestPackage(package, "wazuh-agent", "x") && keys.sign(package, "other@agent.test"); },
            "package_wrong_signer" },
        { "changed after signing",
            [&] {
                return buildTestPackage(package, "wazuh-agent", "x") && keys.sign(package, "vendor@agent.test")
                    && buildTestPackage(package, "wazuh-agent", "y");
            },
            "package_untrusted" },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Keeps a row from inheriting the signature of the row before it.
        QFile::remove(package + ".sig");
        ASSERT_TRUE(testCase.prepare());
        EXPECT_EQ(install(package), testCase.word);
        EXPECT_EQ(staged(), 0);
    }
    // The path exists but is a folder, which is treated like a missing package.
    EXPECT_EQ(install(daemon.dataRoot(0) + "/agent"), "package_missing");
    EXPECT_FALSE(QFile::exists(daemon.agentMarker()));

    ASSERT_TRUE(buildTestPackage(package, "wazuh-agent", "vendor"));
    ASSERT_TRUE(keys.sign(package, "vendor@agent.test"));
    EXPECT_EQ(install(package), "installed") << qPrintable(daemon.standardError());
    // The payload text given to buildTestPackage shows that this very package was unpacked under
    // the package root. This marker is separate from the agent marker checked next, which
    // uninstalling relies on.
    EXPECT_EQ(fileContents(root + "/usr/share/zarvo-client/marker"), QByteArray("vendor"));
    EXPECT_TRUE(QFile::exists(daemon.agentMarker()));
    EXPECT_EQ(staged(), 0);
}

// Without a vendor keyring in place nothing can vouch for the agent package, however it is signed.
TEST(HelperAgentInstallTest, RefusesEveryPackageWhileNoVendorKeyringIsInPlace)
{
    ZARVO_SKIP_UNLESS_ROOT("the helper installs packages as root");
    struct Case
    {
        const char* name;
        QString keyring;
    };
    const Case cases[] = {
        { "none configured", QString() },
        { "configured but missing", QStringLiteral("/nonexistent/keyrings/agent.gpg") },
    };
    // The keyring is fixed when the daemon starts, so each row needs its own daemon, keys and
    // package root.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HelperDaemonProcess daemon;
        AgentPackageKeys keys(daemon.folder());
        ASSERT_TRUE(keys.make());
        const QString root = daemon.folder() + "/pkgroot";
        ASSERT_TRUE(makePackageRoot(root));
        ASSERT_TRUE(daemon.start({ "--agent-keyring", c.keyring, "--package-root", root }))
            << qPrintable(daemon.standardError());
        ASSERT_TRUE(QDir().mkpath(daemon.dataRoot(0) + "/agent"));
        const QString package = daemon.dataRoot(0) + "/agent/wazuh-agent.deb";
        ASSERT_TRUE(buildTestPackage(package, "wazuh-agent", "vendor"));
        // The package carries the signature that the test above accepts, so the absent keyring is
        // the one reason left for refusing it.
        ASSERT_TRUE(keys.sign(package, "vendor@agent.test"));

        const QJsonObject result
            = runHelperClient(signedTestClient(), { daemon.socketPath(), "wazuhInstall", package });

        EXPECT_FALSE(result.value("ok").toBool());
        EXPECT_EQ(result.value("word").toString(), "agent_keyring_missing");
        // The refusal must come before anything is unpacked or marked as installed, so neither
        // trace may exist.
        EXPECT_FALSE(QFile::exists(root + "/usr/share/zarvo-client/marker"));
        EXPECT_FALSE(QFile::exists(daemon.agentMarker()));
    }
}

} // namespace
} // namespace zarvo::test
