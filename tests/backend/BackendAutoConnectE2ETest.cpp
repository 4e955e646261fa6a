// The facade's start-up against a real management server, ZarvoTunnel and an openvpn server in network namespaces.
#include "ApprovedTunnelService.h"
#include "FixtureProcess.h"
#include "ManagementServer.h"
#include "TestSupport.h"
#include "TunnelServiceHarness.h"
#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/Backend/Backend.h"
#include "ZarvoClient/Backend/Connection/NETunnelManager.h"
#include "ZarvoClient/Backend/Connection/SystemExtensionInstaller.h"
#include "ZarvoClient/Backend/Connection/VPNRuntime.h"
#include "ZarvoClient/Backend/Management/EnrollmentClient.h"
#include "ZarvoClient/Backend/Management/ServerSocket.h"
#include "ZarvoClient/Backend/Transfer/QKDTransport.h"
#include "ZarvoClient/Core/AppEvent.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoPlatform/TunnelProviderManager.h"
#include "ZarvoTunnelKit/TunnelCredentials.h"
#include "ZarvoTunnelKit/TunnelServiceProtocol.h"
#include "ZarvoTunnelProcess.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace zarvo::test {
namespace {

const QString email = QStringLiteral("user@example.com");
const QString deviceID = QStringLiteral("device-1");

// The texts of the log's lines, without their time stamps.
QStringList logTexts(const QString& logFile)
{
    Log::waitForPendingWrites();
    QStringList texts;
    for (const QString& line : QString::fromUtf8(readFixtureFile(logFile)).split(u'\n', Qt::SkipEmptyParts))
        texts << line.section(QStringLiteral(" - "), 1);
    return texts;
}

class BackendAutoConnectE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZARVO_SKIP_UNLESS_ROOT("runs ZarvoTunnel and openvpn in network namespaces");
        // The client's data root is the one the service grants user 0; nothing has resolved it yet.
        qputenv("ZARVO_VPN_DATA", QFile::encodeName(processRoot() + QStringLiteral("/service/users/0")));
        TunnelServiceHarness::Options options;
        // What a launch connects with: the device's name and no one-time code.
        options.server.username = deviceID;
        options.server.password = QString::fromLatin1(TunnelCredentials::noMFACode);
        auto started = TunnelServiceHarness::start(processRoot(), options);
        ASSERT_TRUE(started) << started.error().toStdString();
        harness = std::move(started->harness);
        service = std::move(started->service);
        ASSERT_EQ(AppPaths::root(), service->dataRootFor(0));
        // Every thread started from here on, the management server's included, is in the client namespace.
        ASSERT_TRUE(harness->enterClientNamespace());
        management = std::make_unique<ManagementServer>();
        ASSERT_EQ(management->startError(), QString());
        Preferences::setValue(QStringLiteral("zarvo.development.trustedCAFile"), management->caCertificatePath());
        Preferences::setValue(QStringLiteral("management.preregistrationApiKey"), QStringLiteral("k3yForTestsOnly0"));
        ASSERT_NO_FATAL_FAILURE(enrollWithAProfile());
    }

    Backend::Settings settings() const
    {
        Backend::Settings settings = Backend::Settings::installed();
        // No helper listens there: nothing on the way to a launch connect needs it.
        settings.helper.socketPath = processRoot() + QStringLiteral("/helper.sock");
        settings.helper.installMarkers = {};
        settings.tunnelSocketPath = service->socketPath();
        settings.makeExtensionInstaller = [](HelperClient&, const TunnelProviderManager&) {
            return std::make_unique<SystemExtensionInstaller>(std::make_unique<ApprovedTunnelService>(), false);
        };
        return settings;
    }

    // The account as an earlier run left it: enrolled, its profile written, its channel closed.
    void enrollWithAProfile()
    {
        Backend enrolling(settings());
        enrolling.start();
        const auto enrolled
            = enrolling.enrollment().enroll(email, QStringLiteral("token-1"), management->companyName());
        ASSERT_TRUE(enrolled) << enrolled.error().description().toStdString();
        enrolling.stop();
        const auto account = Accounts::active();
        ASSERT_TRUE(account);
        ASSERT_EQ(account->deviceID, deviceID);
        ASSERT_TRUE(Files::writeBytes(harness->clientProfile(), Accounts::ovpnURL(*account)));
    }

    // Runs the start-up sequence with the event loop turning, as the application does.
    void bootstrap(Backend& backend)
    {
        std::atomic<bool> finished = false;
        backend.bootstrap([&] { finished = true; });
        ASSERT_TRUE(waitUntil([&] { return finished.load(); }, 60s)) << diagnostics();
    }

    NEVPNStatus serviceStatus() const
    {
        return TunnelProviderManager(service->socketPath()).status().value_or(NEVPNStatus::invalid);
    }

    std::string diagnostics() const
    {
        return ("client log:\n" + logTexts(AppPaths::clientLogFile()).join(u'\n') + "\nerror log:\n"
            + logTexts(AppPaths::errorLogFile()).join(u'\n') + "\nservice:\n"
            + QString::fromUtf8(readFixtureFile(service->logPath())).right(3000))
            .toStdString();
    }

    std::unique_ptr<NetnsTunnelHarness> harness;
    std::unique_ptr<ZarvoTunnelProcess> service;
    std::unique_ptr<ManagementServer> management;
};

TEST_F(BackendAutoConnectE2E, firstLaunchOfTheBoot_connectsTheChannelAndTheTunnel_laterLaunchesDoNot)
{
    Preferences::setAutoConnect(true);
    const int channelsBefore = management->connectionCount();
    Backend backend(settings());
    backend.start();
    ASSERT_NO_FATAL_FAILURE(bootstrap(backend));

    EXPECT_TRUE(backend.serverSocket().isConnected());
    EXPECT_EQ(management->connectionCount(), channelsBefore + 1);
    ASSERT_TRUE(waitUntil([&] { return backend.vpnRuntime().session().isConnected(); })) << diagnostics();
    EXPECT_EQ(serviceStatus(), NEVPNStatus::connected);
    const QStringList clientLog = logTexts(AppPaths::clientLogFile());
    EXPECT_TRUE(clientLog.contains(QStringLiteral("launch; auto-connecting to ") + deviceID)) << diagnostics();
    EXPECT_TRUE(clientLog.contains(QStringLiteral("launch; auto-connect requested successfully"))) << diagnostics();

    // The relay client runs on the tunnel's address, started as the view-model does once the tunnel is up.
    backend.startTransferRelay();
    const auto relay = [] {
        std::pair<bool, QString> state;
        QKDTransport::shared().onExecutor([&] {
            state = { QKDTransport::shared().isRunning(), QKDTransport::shared().relayURL() };
        });
        return state;
    };
    ASSERT_TRUE(waitUntil([&] { return relay().first; })) << diagnostics();
    EXPECT_TRUE(relay().second.startsWith(QLatin1String("ws://198.19.0.1:8099"))) << relay().second.toStdString();
    backend.stopTransferRelay();
    EXPECT_TRUE(waitUntil([&] { return !relay().first; }));

    // Started again in the same run, then in another run of the same boot: neither connects again.
    const QString notStarted = QStringLiteral("launch; auto-connect not started — requested: True, eligible this "
                                              "launch: False, already attempted: %1");
    ASSERT_NO_FATAL_FAILURE(bootstrap(backend));
    EXPECT_TRUE(logTexts(AppPaths::clientLogFile()).contains(notStarted.arg(QStringLiteral("True"))));
    backend.shutdown();
    backend.stop();
    EXPECT_EQ(serviceStatus(), NEVPNStatus::connected);

    Backend relaunched(settings());
    relaunched.start();
    ASSERT_NO_FATAL_FAILURE(bootstrap(relaunched));
    EXPECT_TRUE(logTexts(AppPaths::clientLogFile()).contains(notStarted.arg(QStringLiteral("False"))));
    EXPECT_EQ(
        logTexts(AppPaths::clientLogFile()).count(QStringLiteral("launch; auto-connect requested successfully")), 1);
    EXPECT_TRUE(relaunched.vpnRuntime().session().isConnected());
}

// With the management channel down the launch would wait 180 s for it; a tunnel brought up meanwhile (the person
// pressing connect) ends the wait as soon as the service pushes its status.
TEST_F(BackendAutoConnectE2E, aTunnelUpDuringTheLaunchWait_endsItOnTheServicesPush)
{
    Preferences::setAutoConnect(true);
    management.reset();
    std::atomic<bool> waiting = false;
    const EventBus::Subscription subscription = EventBus::shared().subscribe([&](const AppEvent& event) {
        if (const auto* text = std::get_if<AppEvents::autoConnectWaiting>(&event); text && text->text)
            waiting = true;
    });
    Backend backend(settings());
    backend.start();
    std::atomic<bool> finished = false;
    backend.bootstrap([&] { finished = true; });
    ASSERT_TRUE(waitUntil([&] { return waiting.load(); })) << diagnostics();
    const auto profile = backend.mainAppVariables().selectedProfile;
    ASSERT_TRUE(profile);
    auto connected = std::async(std::launch::async, [&] { return backend.connect(*profile, std::nullopt); });
    EXPECT_TRUE(waitUntil([&] { return finished.load(); })) << diagnostics();
    EXPECT_TRUE(connected.get().has_value()) << diagnostics();
    EXPECT_TRUE(logTexts(AppPaths::clientLogFile())
                    .contains(QStringLiteral("launch; stopped waiting — the tunnel came up another way")))
        << diagnostics();
    backend.shutdown();
    backend.stop();
}

TEST_F(BackendAutoConnectE2E, revokedAccount_bringsNoTunnelUp_andAConnectIsRefused)
{
    const auto account = Accounts::active();
    ASSERT_TRUE(account);
    ASSERT_TRUE(Accounts::setRevoked(true, account->email, account->companyName));
    Preferences::setAutoConnect(true);
    Backend backend(settings());
    backend.start();
    ASSERT_NO_FATAL_FAILURE(bootstrap(backend));

    EXPECT_TRUE(logTexts(AppPaths::errorLogFile())
                    .contains(QStringLiteral("launch; not connecting — this device's access has been revoked")))
        << diagnostics();
    const auto profile = backend.mainAppVariables().selectedProfile;
    ASSERT_TRUE(profile);
    const auto refused = backend.connect(*profile, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, BackendConnectError::Code::accessRevoked);
    EXPECT_TRUE(isStopped(serviceStatus()));
    EXPECT_FALSE(backend.vpnRuntime().session().isConnected());
}

} // namespace
} // namespace zarvo::test
