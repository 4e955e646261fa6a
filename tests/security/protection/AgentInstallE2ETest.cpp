// Installing the agent end to end: the package and its OpenPGP signature fetched over real TLS from a loopback
// package host, then installed by the real helper, which admits this program as a test program of its build.

#include "RecordingNotifier.h"
#include "ZarvoClient/Backend/Wiring/AgentNeighbours.h"
#include "ZarvoClient/Security/Protection/SecurityAgent.h"

#include "AgentPackageKeys.h"
#include "FixtureCertificates.h"
#include "HelperDaemonProcess.h"
#include "ProtectionTestSupport.h"
#include "TestSupport.h"
#include "ZarvoClient/Backend/HelperClient/HelperClient.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/Security/Protection/AgentPackage.h"
#include "ZarvoRootService/CodeSignature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <sys/utsname.h>

namespace zarvo {
namespace {

using namespace std::chrono_literals;

// Preferences key under which SetUp stores the path of the fixture CA certificate, so that the
// downloads can accept the loopback host's certificate. TearDown removes it again.
const QString trustedCASetting = QStringLiteral("zarvo.development.trustedCAFile");
const QString downloadWarning = QStringLiteral(
    "The security agent could not be downloaded. It will be retried the next time this computer connects.");

// Turns the machine name from uname into the package's file name, for example "x86_64" into
// "wazuh-agent_4.14.5-1_amd64.deb". A machine without a package gives an empty name, which SetUp
// rejects before anything is published under it.
QString machinePackage()
{
    // The empty braces zero the structure, so a failing uname leaves an empty machine name, and
    // that in turn maps to an empty file name.
    struct utsname system
    {
    };
    ::uname(&system);
    return AgentPackage::fileName(AgentPackage::debianArchitecture(QString::fromLatin1(system.machine)));
}

// Runs the job on a thread of its own while the calling thread polls through waitUntil. A job
// slower than 120 seconds is recorded as a failure, but get() still blocks until it ends, because
// the function has to return the job's result.
template <typename Job> auto offMainThread(Job job)
{
    auto future = std::async(std::launch::async, std::move(job));
    EXPECT_TRUE(test::waitUntil([&] { return future.wait_for(0s) == std::future_status::ready; }, 120s));
    return future.get();
}

class AgentInstallE2ETest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZARVO_SKIP_UNLESS_ROOT("the helper installs the agent as root");
        AppPaths::bootstrap();
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_FALSE(machinePackage().isEmpty()) << "no agent package for this machine";
        // The helper looks for this process's files in "<base>/0".
        ASSERT_TRUE(QDir(m_daemon.dataRoot(0)).removeRecursively());
        // A link cannot be created over an existing name, hence the removal just before. Through
        // the link the helper, looking in its own data root for user 0, reaches the files this
        // process keeps under AppPaths::root().
        ASSERT_TRUE(QFile::link(AppPaths::root(), m_daemon.dataRoot(0)));
        ASSERT_TRUE(m_keys.make());
        // The package root starts as an empty dpkg database: the two folders here and a status
        // file without entries. The first test later reads that status file to see the package
        // recorded.
        for (const char* folder : { "var/lib/dpkg/info", "var/lib/dpkg/updates" }) {
            ASSERT_TRUE(QDir(packageRoot()).mkpath(folder));
        }
        ASSERT_TRUE(test::writeFile(packageRoot() + "/var/lib/dpkg/status", ""));
        // The keys have to exist by now, since the helper is given their keyring on its command
        // line. The package root redirects the installation into the daemon's folder, away from
        // the system's own dpkg database.
        ASSERT_TRUE(m_daemon.start({ "--agent-keyring", m_keys.keyring(), "--package-root", packageRoot() }))
            << qPrintable(m_daemon.standardError());
        Preferences::setValue(SecurityAgent::unitFileKey, m_daemon.folder() + "/units/wazuh-agent.service");

        auto certificates = test::FixtureCertificates::create();
        ASSERT_TRUE(certificates.has_value()) << certificates.error().toStdString();
        m_certificates = std::move(*certificates);
        Preferences::setValue(trustedCASetting, m_certificates->caCertificatePath());
        m_pool = m_folder.filePath("host/4.x/apt/pool/main/w/wazuh-agent");
        ASSERT_TRUE(QDir().mkpath(m_pool));
        m_host.setProgram("/usr/bin/python3");
        // The host script receives the folder to serve, then the server's certificate and key. The
        // pool created above lies inside that folder, at the path the package is requested from.
        m_host.setArguments({ ZARVO_PACKAGE_HOST, m_folder.filePath("host"), m_certificates->serverCertificatePath(),
            m_certificates->serverKeyPath() });
        m_host.start();
        ASSERT_TRUE(m_host.waitForStarted());
        // The host's first output line is its port number. Waiting for a complete line matters
        // because readLine() would otherwise return whatever has arrived, possibly nothing, and
        // the host setting would end up without a usable port.
        ASSERT_TRUE(test::waitUntil([&] { return m_host.canReadLine(); }));
        const QString port = QString::fromLatin1(m_host.readLine()).trimmed();
        Preferences::setValue(AgentPackage::hostSetting, QStringLiteral("127.0.0.1:") + port);
    }

    // GoogleTest calls this even when SetUp stopped early, so it has to cope with a host that was
    // never started. Waiting after the kill ends the process before its QProcess is destroyed, and
    // removing the settings keeps one test's port and certificate out of the next.
    void TearDown() override
    {
        m_host.kill();
        m_host.waitForFinished();
        for (const QString& key : { SecurityAgent::unitFileKey, trustedCASetting, AgentPackage::hostSetting })
            Preferences::remove(key);
    }

    QString packageRoot() const { return m_daemon.folder() + "/pkgroot"; }
    // The file carried inside the test package, at its place below the package root. It exists
    // only once a package was unpacked, and its content tells which one.
    QString installedMarker() const { return packageRoot() + "/usr/share/zarvo-client/marker"; }
    QString published() const { return m_pool + u'/' + machinePackage(); }

    // A package made by dpkg-deb whose one file holds `marker`, published with a detached signature by `signer`.
    bool publish(const QByteArray& marker, const char* signer)
    {
        // The order matters: the signature is made over the finished package file. If the build
        // fails, nothing is signed and the result is false.
        return test::buildTestPackage(published(), "wazuh-agent", marker) && m_keys.sign(published(), signer);
    }

    HelperClient client() const { return HelperClient(HelperClient::Settings { m_daemon.socketPath(), {}, nullptr }); }

    // Must stay declared before m_keys, whose initializer already asks the daemon object for its
    // folder.
    test::HelperDaemonProcess m_daemon;
    test::AgentPackageKeys m_keys { m_daemon.folder() };
    QTemporaryDir m_folder;
    RecordingNotifier m_notifier;
    QString m_pool;
    QProcess m_host;
    std::unique_ptr<test::FixtureCertificates> m_certificates;
};

TEST_F(AgentInstallE2ETest, theVendorsSignedPackage_isInstalledIntoThePackageRoot)
{
    ASSERT_TRUE(publish("vendor", "vendor@agent.test"));
    HelperClient helper = client();
    HelperAgentControl agentHelper(helper);
    ClientAgentNetwork agentNetwork;
    SecurityAgent agent({ agentHelper, agentNetwork, [] { return std::nullopt; }, m_notifier });

    // Runs the whole path: download of package and signature, the helper's check, and dpkg's
    // installation. On a mismatch the helper's error output is printed, as the reason for a
    // refusal is logged there.
    EXPECT_EQ(offMainThread([&] { return agent.install(); }), QStringLiteral("installed"))
        << qPrintable(m_daemon.standardError());
    EXPECT_EQ(test::readFile(installedMarker()), QByteArray("vendor"));
    // Three independent traces of success are checked: the unpacked file, dpkg's own record of the
    // package, and the daemon's agent marker. After that, both downloaded files must be gone.
    EXPECT_TRUE(test::readFile(packageRoot() + "/var/lib/dpkg/status").contains("Package: wazuh-agent"));
    EXPECT_TRUE(QFileInfo::exists(m_daemon.agentMarker()));
    EXPECT_FALSE(QFileInfo::exists(SecurityAgent::packageFile()));
    EXPECT_FALSE(QFileInfo::exists(CodeSignature::signaturePath(SecurityAgent::packageFile())));
}

// Covers a valid signature by the wrong key and a signature that no longer matches its package. To
// the caller both look like a failed download; only the helper's log tells them apart.
TEST_F(AgentInstallE2ETest, aPackageTheVendorDidNotSign_isADownloadFailure)
{
    struct Case
    {
        const char* name;
        std::function<bool()> publish;
        const char* helperLog;
    };
    const Case cases[] = {
        { "signed by another key", [&] { return publish("other", "other@agent.test"); },
            "package is validly signed, but not by Wazuh Inc" },
        { "changed after signing",
            [&] {
                // Builds and signs one package, then rebuilds another at the same path without
                // signing again. The old signature stays beside the new content, so it no longer
                // fits.
                return publish("vendor", "vendor@agent.test")
                    && test::buildTestPackage(published(), "wazuh-agent", "changed");
            },
            "package signature is missing or untrusted" },
    };
    HelperClient helper = client();
    HelperAgentControl agentHelper(helper);
    ClientAgentNetwork agentNetwork;
    SecurityAgent agent({ agentHelper, agentNetwork, [] { return std::nullopt; }, m_notifier });
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        ASSERT_TRUE(item.publish());
        // Overwrites the last message, so the second case cannot pass on the warning left by the
        // first.
        m_notifier.notify(Severity::info, QStringLiteral("before"));

        EXPECT_EQ(offMainThread([&] { return agent.install(); }),
            std::unexpected(OperationError(OperationError::Code::downloadFailed)));
        // The log comes from another process and may arrive after install() has returned, so it is
        // waited for instead of read once.
        EXPECT_TRUE(test::waitUntil([&] { return m_daemon.standardError().contains(item.helperLog); }))
            << qPrintable(m_daemon.standardError());
        EXPECT_EQ(m_notifier.lastMessage(), downloadWarning);
        EXPECT_FALSE(QFileInfo::exists(installedMarker()));
        EXPECT_FALSE(QFileInfo::exists(m_daemon.agentMarker()));
        EXPECT_FALSE(QFileInfo::exists(SecurityAgent::packageFile()));
    }
}

TEST_F(AgentInstallE2ETest, aSecondInstallWhileOneRuns_isRefused_andTheNextOneInstalls)
{
    ASSERT_TRUE(publish("vendor", "vendor@agent.test"));
    // The signature's transfer hangs, holding the first installation between its two downloads.
    const QString stall = published() + ".sig.stall";
    ASSERT_TRUE(test::writeFile(stall, ""));
    HelperClient helper = client();
    HelperAgentControl agentHelper(helper);
    ClientAgentNetwork agentNetwork;
    SecurityAgent agent({ agentHelper, agentNetwork, [] { return std::nullopt; }, m_notifier });
    // Shortens the wait on the hanging signature, so the first installation fails by itself after
    // about two seconds and the test need not release it.
    agent.setDownloadLimits({ .transferTimeout = 2s });

    auto first = std::async(std::launch::async, [&] { return agent.install(); });
    // The package file appears while the first installation is running, which proves it has begun.
    // Calling install() earlier could let the second call win and be the one that runs.
    ASSERT_TRUE(test::waitUntil([] { return QFileInfo::exists(SecurityAgent::packageFile()); }));
    EXPECT_EQ(agent.install(), std::unexpected(OperationError(Refusal::alreadyRunning)));
    ASSERT_TRUE(test::waitUntil([&] { return first.wait_for(0s) == std::future_status::ready; }, 60s));
    EXPECT_EQ(first.get(), std::unexpected(OperationError(OperationError::Code::downloadFailed)));
    EXPECT_FALSE(QFileInfo::exists(m_daemon.agentMarker()));

    // With the stall gone, the same agent object must install normally. This shows that the failed
    // first run also gave up its claim to be the one running.
    ASSERT_TRUE(QFile::remove(stall));
    EXPECT_EQ(offMainThread([&] { return agent.install(); }), QStringLiteral("installed"))
        << qPrintable(m_daemon.standardError());
    EXPECT_EQ(test::readFile(installedMarker()), QByteArray("vendor"));
}

} // namespace
} // namespace zarvo
