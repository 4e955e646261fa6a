// Installing the agent: the package and its signature fetched over real TLS from a loopback package host, then
// handed to a scripted helper on a real socket.

#include "RecordingNotifier.h"
#include "ZarvoClient/Backend/Wiring/AgentNeighbours.h"
#include "ZarvoClient/Security/Protection/SecurityAgent.h"

#include "FixtureCertificates.h"
#include "ProtectionTestSupport.h"
#include "ScriptedHelperServer.h"
#include "TestSupport.h"
#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/Backend/HelperClient/HelperClient.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/Core/SecurityAgentPreferences.h"
#include "ZarvoClient/Security/Protection/AgentPackage.h"
#include "ZarvoRootService/CodeSignature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <sys/stat.h>
#include <sys/utsname.h>

namespace zarvo {
namespace {

using namespace std::chrono_literals;

const QString trustedCASetting = QStringLiteral("zarvo.development.trustedCAFile");
const QString downloadWarning = QStringLiteral(
    "The security agent could not be downloaded. It will be retried the next time this computer connects.");

// Gives the file name the agent will request on this machine. Publishing under any other name
// would make each download fail for want of the file.
QString machinePackage()
{
    struct utsname system
    {
    };
    ::uname(&system);
    return AgentPackage::fileName(AgentPackage::debianArchitecture(QString::fromLatin1(system.machine)));
}

class AgentInstallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppPaths::bootstrap();
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_FALSE(machinePackage().isEmpty()) << "no agent package for this machine";
        // Points the unit file into the temporary folder, where none exists yet. The agent
        // therefore counts as not installed until a test or the scripted helper writes that file.
        Preferences::setValue(SecurityAgent::unitFileKey, m_folder.filePath("wazuh-agent.service"));
        auto certificates = test::FixtureCertificates::create();
        ASSERT_TRUE(certificates.has_value()) << certificates.error().toStdString();
        m_certificates = std::move(*certificates);
        // The host's certificate is issued for the test, so the client is told to trust the
        // fixture CA. This has to be set before the first download.
        Preferences::setValue(trustedCASetting, m_certificates->caCertificatePath());

        m_pool = m_folder.filePath("host/4.x/apt/pool/main/w/wazuh-agent");
        ASSERT_TRUE(QDir().mkpath(m_pool));
        m_host.setProgram("/usr/bin/python3");
        m_host.setArguments({ ZARVO_PACKAGE_HOST, m_folder.filePath("host"), m_certificates->serverCertificatePath(),
            m_certificates->serverKeyPath() });
        m_host.start();
        ASSERT_TRUE(m_host.waitForStarted());
        ASSERT_TRUE(test::waitUntil([&] { return m_host.canReadLine(); }));
        const QString port = QString::fromLatin1(m_host.readLine()).trimmed();
        Preferences::setValue(AgentPackage::hostSetting, QStringLiteral("127.0.0.1:") + port);
    }

    void TearDown() override
    {
        // The process is ended and waited for first, then the three settings are dropped,
        // including a host setting that a test replaced with its own value.
        m_host.kill();
        m_host.waitForFinished();
        for (const QString& key : { SecurityAgent::unitFileKey, trustedCASetting, AgentPackage::hostSetting })
            Preferences::remove(key);
    }

    // A package made by dpkg-deb, published with a signature file beside it.
    QByteArray publishPackage()
    {
        // Builds a package with nothing but a control file, places it in the pool and returns its
        // bytes for comparison with what the helper is handed. Calling it again rebuilds the same
        // tree, which the download cases rely on after emptying the pool.
        const QString tree = m_folder.filePath("tree");
        EXPECT_TRUE(QDir().mkpath(tree + "/DEBIAN"));
        EXPECT_TRUE(test::writeFile(tree + "/DEBIAN/control",
            "Package: wazuh-agent\nVersion: 4.14.5-1\nArchitecture: all\nMaintainer: Test <t@example.com>\n"
            "Description: stand-in\n"));
        const QString package = m_pool + u'/' + machinePackage();
        // With --root-owner-group the archive's entries belong to root although the test may run
        // as another user.
        EXPECT_EQ(QProcess::execute("/usr/bin/dpkg-deb", { "--build", "--root-owner-group", tree, package }), 0);
        // Plain text is enough as a signature here, because the scripted helper only records it
        // and verifies nothing.
        EXPECT_TRUE(test::writeFile(package + ".sig", "vendor signature"));
        return test::readFile(package);
    }

    template <typename Job> auto offMainThread(Job job)
    {
        // The job runs on its own thread and the calling thread polls for its end. A timeout is
        // reported but does not cut the job short: get() waits for it regardless.
        auto future = std::async(std::launch::async, std::move(job));
        EXPECT_TRUE(test::waitUntil([&] { return future.wait_for(0s) == std::future_status::ready; }, 120s));
        return future.get();
    }

    HelperClient client(const test::ScriptedHelperServer& server)
    {
        return HelperClient(HelperClient::Settings { server.socketPath(), {}, nullptr });
    }

    // Notes what the package file held at each install call and answers it with `reply`; a successful install
    // leaves the agent's unit file as the package would. Other calls are listed and answered as a running agent.
    test::ScriptedHelperServer::Script helperScript(const HelperReply& reply)
    {
        // The reply is captured by value, because callers pass a temporary that is gone when the
        // server runs the script. The fixture is captured by pointer and must outlive the server;
        // the servers are locals of the tests, so it does.
        return [this, reply](const HelperCall& call) -> std::optional<HelperReply> {
            // Answered before the call is listed, so `calls` holds no pings and the tests can
            // compare exact sequences.
            if (call.method == HelperMethod::ping)
                return HelperReply { 0, QString::number(helperProtocolVersion) };
            calls.append(QString::fromLatin1(helperMethodInfo(call.method).name));
            // Reports an installed, running agent with the same manager that the enrollment test
            // pushes. That is why its final start check finds nothing to start.
            if (call.method == HelperMethod::wazuhStatus)
                return HelperReply { 0, R"({"installed":true,"running":true,"manager":"wazuh.acme.example"})" };
            if (call.method != HelperMethod::wazuhInstall)
                return HelperReply { 0, "ok" };
            const QString path = call.arguments.value("packagePath").toString();
            struct stat info
            {
            };
            // Both files are read while the install call is still being answered, since the agent
            // deletes them afterwards. The mask keeps the permission bits and drops the file type:
            // a regular file's 0100600 becomes 0600. A file that cannot be examined is noted with
            // mode 0.
            handedOver.append({ path, test::readFile(path), test::readFile(CodeSignature::signaturePath(path)),
                ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0 });
            // Only a successful reply creates the unit file. After a refusal the agent still
            // counts as missing, so a later install() downloads again instead of answering
            // "already_installed".
            if (reply.succeeded())
                test::writeFile(SecurityAgent::unitFile(), "[Unit]\n");
            return reply;
        };
    }

    struct HandedOver
    {
        QString path;
        QByteArray package;
        QByteArray signature;
        mode_t mode;
    };
    // One entry for each install call, filled by the script. It stays empty when a download fails,
    // which is how the tests see that the helper was not asked to install.
    QList<HandedOver> handedOver;
    // Names of the helper methods called, in order and without pings.
    QStringList calls;
    QTemporaryDir m_folder;
    RecordingNotifier m_notifier;
    QString m_pool;
    QProcess m_host;
    std::unique_ptr<test::FixtureCertificates> m_certificates;
};

TEST_F(AgentInstallTest, downloadsThePackageWithItsSignature_andTheHelperInstallsIt)
{
    const QByteArray package = publishPackage();
    test::ScriptedHelperServer server(helperScript({ 0, "installed" }));
    HelperClient helper = client(server);
    HelperAgentControl agentHelper(helper);
    ClientAgentNetwork agentNetwork;
    SecurityAgent agent({ agentHelper, agentNetwork, [] { return std::nullopt; }, m_notifier });

    EXPECT_EQ(offMainThread([&] { return agent.install(); }), QStringLiteral("installed"));
    ASSERT_EQ(handedOver.size(), 1);
    EXPECT_EQ(handedOver[0].path, SecurityAgent::packageFile());
    // Content, signature and mode are compared as the helper saw them at the time of the call.
    // Mode 0600 means no other user could read or change the package while it waited for
    // installation.
    EXPECT_EQ(handedOver[0].package, package);
    EXPECT_EQ(handedOver[0].signature, "vendor signature");
    EXPECT_EQ(handedOver[0].mode, 0600u);
    EXPECT_FALSE(QFileInfo::exists(SecurityAgent::packageFile()));
    EXPECT_FALSE(QFileInfo::exists(CodeSignature::signaturePath(SecurityAgent::packageFile())));
    EXPECT_EQ(m_notifier.lastMessage(),
        "The endpoint security agent was installed. It starts reporting once your administrator's registration "
        "completes.");
}

// Each case breaks the download in another way, by what is published or by a limit, and must end
// alike: a download failure, no install call, no file left behind and the warning shown.
TEST_F(AgentInstallTest, failedDownloads_reachNoHelperAndLeaveNoFile)
{
    const QString published = m_pool + u'/' + machinePackage();
    struct Case
    {
        const char* name;
        std::function<void()> publish;
        // An empty value keeps the defaults, so a case changes only the limit it is about.
        AgentDownload::Limits limits;
    };
    const Case cases[] = {
        { "no package", [] {}, {} },
        { "no signature",
            [&] {
                publishPackage();
                QFile::remove(published + ".sig");
            },
            {} },
        { "a stalled transfer",
            [&] {
                publishPackage();
                // The stall file beside the package makes the host hang on that transfer. This
                // case ends it through the transfer timeout, the next one through the limit on the
                // whole wait.
                test::writeFile(published + ".stall", "");
            },
            { .transferTimeout = 300ms } },
        { "an overall wait exceeded",
            [&] {
                publishPackage();
                test::writeFile(published + ".stall", "");
            },
            { .waitLimit = 300ms } },
        { "a package over the limit", [&] { publishPackage(); }, { .maxPackageBytes = 100 } },
    };
    test::ScriptedHelperServer server(helperScript({ 0, "installed" }));
    HelperClient helper = client(server);
    HelperAgentControl agentHelper(helper);
    ClientAgentNetwork agentNetwork;
    SecurityAgent agent({ agentHelper, agentNetwork, [] { return std::nullopt; }, m_notifier });
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // Clears what the case before published. A leftover ".stall" file or signature would
        // otherwise decide the outcome of the next case.
        QDir(m_pool).removeRecursively();
        QDir().mkpath(m_pool);
        item.publish();
        agent.setDownloadLimits(item.limits);
        m_notifier.notify(Severity::info, QStringLiteral("before"));

        EXPECT_EQ(offMainThread([&] { return agent.install(); }),
            std::unexpected(OperationError(OperationError::Code::downloadFailed)));
        // The list is not cleared between cases, so an install call made in any earlier one would
        // show up here as well.
        EXPECT_TRUE(handedOver.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(SecurityAgent::packageFile()));
        EXPECT_FALSE(QFileInfo::exists(CodeSignature::signaturePath(SecurityAgent::packageFile())));
        EXPECT_EQ(m_notifier.lastMessage(), downloadWarning);
    }
}

// The two refusals about the signature are reported as a failed download, with the retry warning.
// A failed installation keeps its own error, and the user sees that error's description.
TEST_F(AgentInstallTest, helperRefusals_areReportedAndTheDownloadIsRemoved)
{
    struct Case
    {
        const char* refusal;
        OperationError result;
        QString notification;
    };
    const Case cases[] = {
        { "package_untrusted", OperationError(OperationError::Code::downloadFailed), downloadWarning },
        { "package_wrong_signer", OperationError(OperationError::Code::downloadFailed), downloadWarning },
        { "install_failed", OperationError(Refusal::installFailed),
            OperationError(Refusal::installFailed).description() },
    };
    // Publishing once is enough, since a refusal removes only the downloaded copies and leaves the
    // pool as it was.
    publishPackage();
    for (const Case& item : cases) {
        SCOPED_TRACE(item.refusal);
        // Each case has its own server and agent but shares this list, so it is emptied for the
        // count of one below to hold.
        handedOver.clear();
        test::ScriptedHelperServer server(helperScript({ 1, item.refusal }));
        HelperClient helper = client(server);
        HelperAgentControl agentHelper(helper);
        ClientAgentNetwork agentNetwork;
        SecurityAgent agent({ agentHelper, agentNetwork, [] { return std::nullopt; }, m_notifier });
        m_notifier.notify(Severity::info, QStringLiteral("before"));

        EXPECT_EQ(offMainThread([&] { return agent.install(); }), std::unexpected(item.result));
        EXPECT_EQ(handedOver.size(), 1);
        EXPECT_FALSE(QFileInfo::exists(SecurityAgent::packageFile()));
        EXPECT_EQ(m_notifier.lastMessage(), item.notification);
    }
}

TEST_F(AgentInstallTest, installedAgent_isNotDownloadedAgain)
{
    publishPackage();
    // The unit file alone makes the agent count as installed. A package is published as well, so
    // an unwanted download would succeed and be visible as an install call.
    ASSERT_TRUE(test::writeFile(SecurityAgent::unitFile(), "[Unit]\n"));
    test::ScriptedHelperServer server(helperScript({ 0, "installed" }));
    HelperClient helper = client(server);
    HelperAgentControl agentHelper(helper);
    ClientAgentNetwork agentNetwork;
    SecurityAgent agent({ agentHelper, agentNetwork, [] { return std::nullopt; }, m_notifier });
    EXPECT_EQ(offMainThread([&] { return agent.install(); }), QStringLiteral("already_installed"));
    EXPECT_TRUE(handedOver.isEmpty());
}

TEST_F(AgentInstallTest, aPushForAMissingAgent_installsItWhenAllowed_thenImportsTheKey)
{
    ASSERT_TRUE(Accounts::save("ann@acme.com", "acme", "AB-12", "wss://acme/ws", std::nullopt));
    publishPackage();
    SecurityAgentPreferences preferences;
    // Permission for the unattended installation. It is written to the stored preferences before
    // the agent is created and the push arrives.
    preferences.autoInstall = true;
    preferences.write();
    test::ScriptedHelperServer server(helperScript({ 0, "installed" }));
    HelperClient helper = client(server);
    HelperAgentControl agentHelper(helper);
    ClientAgentNetwork agentNetwork;
    SecurityAgent agent({ agentHelper, agentNetwork, [] { return std::nullopt; }, m_notifier });

    agent.applyEnrollment(QStringLiteral("key-1"), QStringLiteral("wazuh.acme.example"));
    // The push's work has to be finished before the recorded calls are read, so drain() runs to
    // its end first, off the main thread.
    offMainThread([&] { agent.drain(); });
    ASSERT_EQ(handedOver.size(), 1);
    // The order is what counts: the package must be installed before the manager can be set, and
    // the key is imported after that. The line below then requires exactly one service call in the
    // whole sequence.
    EXPECT_EQ(calls.mid(0, 3), (QStringList { "wazuhInstall", "wazuhSetManager", "wazuhImportKey" }));
    EXPECT_EQ(calls.filter("wazuhService"), QStringList { "wazuhService" });

    // The user's own installation ends in a start check of the same path, without a key to import.
    calls.clear();
    // Here no key is imported. The manager is set, the status is asked for, and since the script
    // reports a running agent, no "wazuhService" call follows.
    agent.finishManualInstall();
    offMainThread([&] { agent.drain(); });
    EXPECT_EQ(calls, (QStringList { "wazuhSetManager", "wazuhStatus" })); // running already: nothing to start
}

// Fixes the file names for the two supported machines. An unsupported or empty machine name must
// give an empty file name, not one with a gap where the architecture belongs.
TEST(AgentPackage, architecturesAndFiles)
{
    struct Case
    {
        const char* machine;
        const char* file;
    };
    const Case cases[] = {
        { "x86_64", "wazuh-agent_4.14.5-1_amd64.deb" },
        { "aarch64", "wazuh-agent_4.14.5-1_arm64.deb" },
        { "armv7l", "" },
        { "", "" },
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.machine);
        EXPECT_EQ(AgentPackage::fileName(AgentPackage::debianArchitecture(item.machine)), item.file);
    }
    // The signature's address is the package's with ".sig" added to the path, the same name under
    // which publishPackage() writes it.
    EXPECT_EQ(
        AgentPackage::signatureURL(QUrl("https://h.example/4.x/p/a.deb")), QUrl("https://h.example/4.x/p/a.deb.sig"));
}

// The setting may hold a host and port only. A path with a query, a user name or a space is
// refused as a bad request, which differs from the download failure an unreachable host would
// give.
TEST_F(AgentInstallTest, aHostSettingThatIsNoHost_isABadRequest)
{
    test::ScriptedHelperServer server(helperScript({ 0, "installed" }));
    HelperClient helper = client(server);
    HelperAgentControl agentHelper(helper);
    ClientAgentNetwork agentNetwork;
    SecurityAgent agent({ agentHelper, agentNetwork, [] { return std::nullopt; }, m_notifier });
    for (const char* host : { "evil.example/path?", "user@evil.example", "bad host" }) {
        SCOPED_TRACE(host);
        // Replaces the working loopback address from SetUp, so each round sees only the malformed
        // value.
        Preferences::setValue(AgentPackage::hostSetting, QString::fromUtf8(host));
        EXPECT_EQ(offMainThread([&] { return agent.install(); }),
            std::unexpected(OperationError(OperationError::Code::badRequest)));
    }
    EXPECT_TRUE(calls.isEmpty());
}

} // namespace
} // namespace zarvo
