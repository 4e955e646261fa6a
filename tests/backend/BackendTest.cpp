#include "ZarvoClient/Backend/Backend.h"
#include "ClientLogText.h"

#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/Backend/Connection/NETunnelManager.h"
#include "ZarvoClient/Backend/Connection/SystemExtensionInstaller.h"
#include "ZarvoClient/Backend/Connection/VPNRuntime.h"
#include "ZarvoClient/Backend/HelperClient/HelperClient.h"
#include "ZarvoClient/Backend/Management/ServerSocket.h"
#include "ZarvoClient/Backend/Transfer/DriveHTTPClient.h"
#include "ZarvoClient/Backend/Transfer/QKDTransport.h"
#include "ZarvoClient/Backend/Transfer/TransferRequests.h"
#include "ZarvoClient/Backend/Update/UpdateController.h"
#include "ZarvoClient/Core/AppConstants.h"
#include "ZarvoClient/Core/AppEvent.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/NotificationStore.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/Security/Policy/CompanyPolicy.h"
#include "ZarvoClient/Security/Protection/EndpointSecurity.h"
#include "ZarvoClient/Security/Protection/PCScan.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoFoundation/InstalledInstance.h"

#include "DriveHTTPStub.h"
#include "ScriptedHelperServer.h"
#include "TestSupport.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using test::DriveHTTPStub;

TEST(Backend, start_installsItsServices_stopRemovesThem)
{
    AppPaths::bootstrap();
    Backend backend;
    EXPECT_FALSE(InstalledInstance<ServerSocket>::isInstalled());

    backend.start();
    ASSERT_TRUE(backend.isStarted());
    EXPECT_EQ(&ServerSocket::shared(), &backend.serverSocket());
    EXPECT_EQ(&CompanyPolicy::shared(), &backend.policy());
    EXPECT_EQ(&HelperClient::shared(), &backend.helperClient());
    EXPECT_EQ(&SystemExtensionInstaller::shared(), &backend.extensionInstaller());
    EXPECT_EQ(&NETunnelManager::shared(), &backend.tunnelManager());

    backend.stop();
    EXPECT_FALSE(backend.isStarted());
    EXPECT_FALSE(InstalledInstance<ServerSocket>::isInstalled());
    EXPECT_FALSE(InstalledInstance<CompanyPolicy>::isInstalled());
    EXPECT_FALSE(InstalledInstance<HelperClient>::isInstalled());
    EXPECT_FALSE(InstalledInstance<NETunnelManager>::isInstalled());
}

TEST(Backend, start_installsTheUpdater_andTheLaunchStepsArmIt)
{
    const struct
    {
        const char* flag; // nullptr: no flag file
        bool checksArmed;
    } cases[] = { { nullptr, true }, { "True", true }, { "False", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag ? c.flag : "missing");
        AppPaths::bootstrap();
        QFile::remove(AppPaths::autoUpdateFile());
        if (c.flag) {
            ASSERT_TRUE(Files::writeText(QString::fromLatin1(c.flag), AppPaths::autoUpdateFile()));
        }
        Preferences::setValue(QStringLiteral("app.lastRunVersion"), QStringLiteral("0.0.1"));

        Backend backend;
        backend.start();
        EXPECT_EQ(&UpdateController::shared(), &backend.updates());
        // Making the services writes nothing: the first frame does not wait on the settings file.
        EXPECT_EQ(Preferences::value(QStringLiteral("app.lastRunVersion")).toString(), QStringLiteral("0.0.1"));
        backend.runLaunchSteps();
        EXPECT_EQ(Preferences::value(QStringLiteral("app.lastRunVersion")).toString(), AppConstants::appVersion());
        const auto timers = backend.updates().findChildren<QTimer*>(Qt::FindDirectChildrenOnly);
        EXPECT_EQ(timers.size(), c.checksArmed ? 2 : 0);
        backend.stop();
        EXPECT_FALSE(InstalledInstance<UpdateController>::isInstalled());
    }
}

TEST(Backend, launchSteps_logTheBannerAuthorisation_andRestartAnOlderHelperOffTheGUIThread)
{
    AppPaths::bootstrap();
    // Served by this (the GUI) thread while it waits below, so the repair must run elsewhere to get answers.
    test::ScriptedHelperServer helper(test::ScriptedHelperServer::versioned(helperProtocolVersion - 1, true));
    QTemporaryDir installed;
    const QString marker = installed.filePath(QStringLiteral("zarvo-helper"));
    ASSERT_TRUE(Files::writeText(QStringLiteral("x"), marker));
    Backend::Settings settings = Backend::Settings::installed();
    settings.helper.socketPath = helper.socketPath();
    settings.helper.installMarkers = { marker };
    settings.helper.repairPingInterval = std::chrono::milliseconds(10);

    Backend backend(settings);
    backend.start();
    backend.runLaunchSteps();
    ASSERT_TRUE(test::waitUntil([&] { return helper.count(HelperMethod::ping) == 2; }));
    QList<HelperMethod> methods;
    for (const auto& received : helper.received())
        methods << received.method;
    EXPECT_EQ(
        methods, (QList<HelperMethod> { HelperMethod::ping, HelperMethod::restartForUpdate, HelperMethod::ping }));
    EXPECT_TRUE(test::waitUntil([] {
        NotificationStore::shared().waitForAuthorizationQueries();
        Log::waitForPendingWrites();
        return QString::fromUtf8(Files::readBytes(AppPaths::clientLogFile(), 1 << 20).value_or(QByteArray()))
            .contains(QStringLiteral("Notification authorisation: "));
    }));
    backend.stop();
}

TEST(Backend, launchSteps_withoutAnInstalledHelper_askItNothing)
{
    AppPaths::bootstrap();
    test::ScriptedHelperServer helper(test::ScriptedHelperServer::versioned(helperProtocolVersion - 1, false));
    Backend::Settings settings = Backend::Settings::installed();
    settings.helper.socketPath = helper.socketPath();
    settings.helper.installMarkers = { helper.socketPath() + QStringLiteral(".missing") };
    Backend backend(settings);
    backend.start();
    backend.runLaunchSteps();
    backend.stop();
    QCoreApplication::processEvents();
    EXPECT_EQ(helper.received().size(), 0);
    Log::waitForPendingWrites();
    EXPECT_TRUE(
        QString::fromUtf8(Files::readBytes(AppPaths::clientLogFile(), 1 << 20).value_or(QByteArray()))
            .contains(QStringLiteral("Helper version check skipped: the background service is not installed.")));
}

// The drive's services ask whether the tunnel is up of the runtime's own session, and of nothing else.
TEST(Backend, theDriveHTTPClient_followsTheRuntimesSession)
{
    AppPaths::bootstrap();
    DriveHTTPStub stub;
    ASSERT_TRUE(stub.start({ { QStringLiteral("GET /tun/get_drive_details"),
        { 200, QStringLiteral(R"({"total_bytes": 1073741824, "used_bytes": 536870912})") } } }));
    Preferences::setValue(QStringLiteral("transfer.tunnelServicesHost"), DriveHTTPStub::address());
    Backend backend;
    backend.start();
    const auto askDrive = [&] {
        auto call = backend.driveHTTPClient().driveDetails();
        call.waitForFinished();
        return call.result();
    };

    const auto before = askDrive();
    ASSERT_FALSE(before);
    EXPECT_EQ(before.error().code, DriveHTTPError::Code::notConnected);

    backend.vpnRuntime().tunnelStatusChanged(NEVPNStatus::connected);
    const auto up = askDrive();
    ASSERT_TRUE(up) << up.error().description().toStdString();
    EXPECT_EQ(*up, (DriveUsage { 0.5, 1.0 }));

    backend.vpnRuntime().tunnelStatusChanged(NEVPNStatus::disconnected);
    const auto down = askDrive();
    ASSERT_FALSE(down);
    EXPECT_EQ(down.error().code, DriveHTTPError::Code::notConnected);
    EXPECT_EQ(stub.requests().size(), 1);

    backend.stop();
    Preferences::remove(QStringLiteral("transfer.tunnelServicesHost"));
}

TEST(Backend, policyFollowsTheAccountStore)
{
    AppPaths::bootstrap();
    ASSERT_TRUE(Files::writeBytes(R"({"version":5,"device_id":"ab-12"})", CompanyPolicy::policyURL("ab-12")));
    Backend backend;
    backend.start();
    EXPECT_EQ(backend.policy().status().version, 0);

    ASSERT_TRUE(Accounts::save("ann@acme.com", "acme", "ab-12", "wss://acme/ws", std::nullopt));
    EXPECT_EQ(backend.policy().status().version, 5);
}

QString errorLog()
{
    Log::waitForPendingWrites();
    return QString::fromUtf8(Files::readBytes(AppPaths::errorLogFile(), 1 << 20).value_or(QByteArray()));
}

class BackendOperations : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppPaths::bootstrap();
        backend.start();
    }

    // Counts the start-up payload refreshes delivered so far.
    int refreshes()
    {
        QCoreApplication::processEvents();
        return m_refreshes;
    }

    Backend backend;

private:
    int m_refreshes = 0;
    EventBus::Subscription m_subscription = EventBus::shared().subscribe([this](const AppEvent& event) {
        if (std::holds_alternative<AppEvents::refreshAppVariables>(event))
            ++m_refreshes;
    });
};

TEST_F(BackendOperations, connect_revokedAccount_isRefusedWith403BeforeTheRuntime)
{
    ASSERT_TRUE(Accounts::save("ann@acme.com", "acme", "dev-1", "wss://acme/ws", std::nullopt));
    ASSERT_TRUE(Accounts::setRevoked(true, "ann@acme.com", "acme"));
    ProfileRecord profile;
    profile.profile = QStringLiteral("office.ovpn");
    profile.path = AppPaths::config() + QStringLiteral("/office.ovpn");

    const auto refused = backend.connect(profile, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, BackendConnectError::Code::accessRevoked);
    EXPECT_EQ(BackendConnectError::domain(), QStringLiteral("ZarvoClient"));
    EXPECT_EQ(BackendConnectError::revokedStatus, 403);
    EXPECT_EQ(refused.error().description(), QStringLiteral("VPN access revoked by TAVEX."));

    // Not revoked: the same call reaches the runtime, which fails on the missing profile file.
    ASSERT_TRUE(Accounts::setRevoked(false, "ann@acme.com", "acme"));
    const auto failed = backend.connect(profile, std::nullopt);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, BackendConnectError::Code::connectFailed);
}

TEST_F(BackendOperations, removeAccount_answersWhetherTheStoreRemovedIt)
{
    ASSERT_TRUE(Accounts::save("bob@acme.com", "acme", "dev-2", "wss://acme/ws", std::nullopt));
    ASSERT_TRUE(Accounts::save("ann@acme.com", "acme", "dev-1", "wss://acme/ws", std::nullopt));

    EXPECT_FALSE(backend.removeAccount("nobody@acme.com", "acme"));
    EXPECT_TRUE(backend.removeAccount("bob@acme.com", "acme"));
    EXPECT_FALSE(Accounts::find("bob@acme.com", "acme"));
    EXPECT_EQ(Accounts::active()->email, QStringLiteral("ann@acme.com"));
    ASSERT_TRUE(test::waitUntil([&] { return refreshes() >= 1; }));
    EXPECT_EQ(refreshes(), 1);
}

TEST_F(BackendOperations, gateways_fromTheProfileSections_orTheAccountsOwnList)
{
    EXPECT_EQ(backend.gateways(), Gateways::Listing());
    EXPECT_FALSE(backend.selectGateway(QStringLiteral("Amsterdam")));

    const auto account = Accounts::save("ann@acme.com", "acme", "dev-1", "wss://acme/ws",
        QStringList { QStringLiteral("Frankfurt"), QStringLiteral("Amsterdam") });
    ASSERT_TRUE(account);
    EXPECT_EQ(backend.gateways(),
        (Gateways::Listing { { QStringLiteral("Frankfurt"), QStringLiteral("Amsterdam") }, QString() }));

    ASSERT_TRUE(Files::writeBytes("client\n"
                                  "# === GATEWAY: Frankfurt [ACTIVE] ===\n"
                                  "remote fra.vpn.example 1194 udp\n"
                                  "# === GATEWAY: Amsterdam [INACTIVE] ===\n"
                                  "# remote ams.vpn.example 443 tcp\n",
        Accounts::ovpnURL(*account)));
    EXPECT_EQ(backend.gateways().active, QStringLiteral("Frankfurt"));
    EXPECT_TRUE(backend.selectGateway(QStringLiteral("Amsterdam")));
    EXPECT_EQ(backend.gateways().active, QStringLiteral("Amsterdam"));

    EXPECT_FALSE(backend.selectGateway(QStringLiteral("Tokyo")));
    EXPECT_TRUE(errorLog().contains(QStringLiteral("Gateway switch failed: ")));
}

class RecordingScans final : public FileScans
{
public:
    QList<ScanSchedule> schedules;
    void rearmTimer(const ScanSchedule& schedule) override { schedules.append(schedule); }
};

class RecordingDesktop final : public RemoteDesktop
{
public:
    QStringList calls;
    void disconnectControlPlane() override { calls.append(QStringLiteral("controlPlane")); }
    void respondToConsent(const QString& sessionID, bool accepted) override
    {
        calls.append(sessionID + (accepted ? QStringLiteral(" yes") : QStringLiteral(" no")));
    }
};

class RecordingTransfer final : public PeerTransfer
{
public:
    QStringList calls;
    void startRelay() override { }
    void stopListener() override { }
    void stopRelay() override { calls.append(QStringLiteral("stopRelay")); }
    void cancelOutgoing() override { calls.append(QStringLiteral("cancelOutgoing")); }
};

// The installed settings, with `transfer` as peer transfer.
Backend::Settings transferringThrough(std::shared_ptr<PeerTransfer> transfer)
{
    Backend::Settings settings = Backend::Settings::installed();
    settings.makePeerTransfer = [transfer](auto&&...) { return transfer; };
    return settings;
}

// An enrolled account, the surviving log in a folder of the test's own and a recording peer transfer, made as the
// relay's start makes it.
class BackendUninstall : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppPaths::bootstrap();
        backend.start();
        ASSERT_TRUE(Accounts::save("ann@acme.com", "acme", "dev-1", "wss://acme/ws", std::nullopt));
        qputenv("XDG_STATE_HOME", QFile::encodeName(stateFolder.path()));
        backend.startTransferRelay();
    }
    void TearDown() override { qunsetenv("XDG_STATE_HOME"); }

    QTemporaryDir stateFolder;
    std::shared_ptr<RecordingTransfer> transfer = std::make_shared<RecordingTransfer>();
    Backend backend { transferringThrough(transfer) };
};

TEST_F(BackendUninstall, runsTheRealServicesToTheEnd)
{
    QStringList widgetSteps;
    backend.setWidgetWindowCloser([&] {
        widgetSteps.append(
            QThread::currentThread() == qApp->thread() ? QStringLiteral("gui") : QStringLiteral("worker"));
    });

    std::optional<Uninstaller::Outcome> outcome;
    backend.tearDown(Uninstaller::Scope::everything, [&](Uninstaller::Outcome o) { outcome = std::move(o); });
    ASSERT_TRUE(test::waitUntil([&] { return outcome.has_value(); }, std::chrono::seconds(60)));
    const QString survivingLog = Uninstaller::survivingLogFile();

    EXPECT_EQ(transfer->calls, (QStringList { QStringLiteral("cancelOutgoing"), QStringLiteral("stopRelay") }));
    EXPECT_EQ(widgetSteps, QStringList { QStringLiteral("gui") });
    EXPECT_FALSE(backend.serverSocket().isConnected());
    // The problems logged afterwards make the logs' folder again; the data itself is gone.
    EXPECT_FALSE(Accounts::find("ann@acme.com", "acme"));
    EXPECT_FALSE(QFileInfo::exists(AppPaths::auth()));
    EXPECT_TRUE(survivingLog.startsWith(stateFolder.path()));
    EXPECT_TRUE(QFileInfo::exists(survivingLog));
    // No helper answers here: its one removal, the endpoint agent's with the product's, is reported once.
    ASSERT_EQ(outcome->problems.size(), 1);
    EXPECT_TRUE(
        outcome->problems[0].startsWith(QStringLiteral("The administrator's part of the removal did not finish (")));
}

// Runs the application's event loop as the client's main does, until a quit ends it; 1 when it still runs at the
// ceiling.
int runUntilQuit()
{
    QTimer ceiling;
    ceiling.setSingleShot(true);
    QObject::connect(&ceiling, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    ceiling.start(test::waitCeiling);
    return QCoreApplication::exec();
}

void askToQuit()
{
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

// A quit while the uninstall runs, the window's or the one its outcome asks for (as a clean uninstall does): the
// application ends only after the outcome was handed over, and the stop that follows finds its steps done.
class BackendUninstallQuit : public BackendUninstall, public ::testing::WithParamInterface<bool>
{
};

TEST_P(BackendUninstallQuit, endsTheApplicationOnlyAfterTheOutcome)
{
    const bool quitFromOutcome = GetParam();
    std::optional<Uninstaller::Outcome> outcome;
    backend.tearDown(Uninstaller::Scope::everything, [&](Uninstaller::Outcome o) {
        outcome = std::move(o);
        if (quitFromOutcome)
            QCoreApplication::quit();
    });
    if (!quitFromOutcome)
        askToQuit();

    EXPECT_EQ(runUntilQuit(), 0);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(transfer->calls, (QStringList { QStringLiteral("cancelOutgoing"), QStringLiteral("stopRelay") }));
    EXPECT_FALSE(Accounts::find("ann@acme.com", "acme"));
    backend.stop();
    EXPECT_FALSE(backend.isStarted());
}

INSTANTIATE_TEST_SUITE_P(Quitter, BackendUninstallQuit, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "outcome" : "window"; });

// Once the uninstall has ended nothing holds the program's end: a quit ends the application, and the stop that
// follows returns without serving the event loop.
TEST_F(BackendUninstall, onceEnded_aQuitEndsTheApplication_andTheStopReturnsAtOnce)
{
    std::optional<Uninstaller::Outcome> outcome;
    backend.tearDown(Uninstaller::Scope::everything, [&](Uninstaller::Outcome o) { outcome = std::move(o); });
    ASSERT_TRUE(test::waitUntil([&] { return outcome.has_value(); }));
    askToQuit();
    EXPECT_EQ(runUntilQuit(), 0);

    bool served = false;
    QMetaObject::invokeMethod(
        qApp, [&served] { served = true; }, Qt::QueuedConnection);
    backend.stop();
    EXPECT_FALSE(backend.isStarted());
    EXPECT_FALSE(served);
    // The queued call runs before what it refers to goes.
    QCoreApplication::processEvents();
}

TEST_F(BackendOperations, laterServices_doNothingUntilRegistered_thenTheirOwnAnswer)
{
    backend.respondToRemoteDesktopConsent(QStringLiteral("s1"), true);
    backend.startTransferRelay();

    auto desktop = std::make_shared<RecordingDesktop>();
    backend.registerRemoteDesktop(desktop);
    backend.respondToRemoteDesktopConsent(QStringLiteral("s1"), true);
    EXPECT_EQ(desktop->calls, QStringList { QStringLiteral("s1 yes") });
}

TEST_F(BackendOperations, peerTransfer_isTheRelays_aPeersRequestDrawsTheUser_andTheAnswersReachIt)
{
    QList<bool> activationsOnGuiThread;
    // Set before the transfer services are made, as the shell does: they still bring the window forward.
    backend.setMainWindowActivation([&] { activationsOnGuiThread.append(QThread::currentThread() == qApp->thread()); });
    QList<QUuid> questions;
    const EventBus::Subscription subscription = EventBus::shared().subscribe([&](const AppEvent& event) {
        if (const auto* asked = std::get_if<AppEvents::transferConsentRequest>(&event))
            questions.append(asked->request.id);
    });
    // A peer's request as the relay client hands it on, on its own thread.
    const auto request = [&](const char* from) {
        const QJsonObject prompt { { "payload", "QKD_PROMPT" }, { "from", from },
            { "meta", QJsonObject { { "filename", "notes.txt" }, { "size", "12" } } } };
        TransferRequests& requests = backend.transferRequests();
        QKDTransport::shared().onExecutor([&] { requests.incomingRequest(prompt); });
    };

    request("ab12");
    ASSERT_TRUE(test::waitUntil([&] { return questions.size() == 1 && activationsOnGuiThread.size() == 1; }));
    EXPECT_EQ(activationsOnGuiThread, QList<bool> { true });
    backend.respondToTransferConsent(questions[0], false, std::nullopt);
    ASSERT_TRUE(
        test::waitUntil([] { return test::clientLogText().contains(QStringLiteral("transfer from ab12 declined")); }));

    request("cd34");
    ASSERT_TRUE(test::waitUntil([&] { return questions.size() == 2; }));
    backend.withdrawTransferConsent(questions[1]);
    EXPECT_TRUE(test::waitUntil(
        [] { return test::clientLogText().contains(QStringLiteral("transfer request from cd34 withdrawn by peer")); }));
}

TEST(Backend, bootstrapThenShutdown_withTheRealServices)
{
    AppPaths::bootstrap();
    auto scans = std::make_shared<RecordingScans>();
    Backend::Settings settings = Backend::Settings::installed();
    settings.makeFileScans = [scans](PCScan&) { return scans; };
    Backend backend(settings);
    backend.start();
    auto desktop = std::make_shared<RecordingDesktop>();
    backend.registerRemoteDesktop(desktop);
    Preferences::setAutoConnect(false);

    std::atomic<bool> finished = false;
    backend.bootstrap([&] { finished = true; });
    backend.waitForBootstrap();
    EXPECT_TRUE(finished);
    EXPECT_EQ(scans->schedules, QList<ScanSchedule> { ScanSchedule {} });

    backend.shutdown();
    EXPECT_EQ(desktop->calls, QStringList { QStringLiteral("controlPlane") });
    EXPECT_FALSE(backend.serverSocket().isConnected());
}

// The engine's file scans that start() installs read and clear the records in the protection folder, a cancelled
// run's mark with them.
TEST_F(BackendOperations, scanHistory_isTheEngineScansOwn)
{
    ASSERT_TRUE(InstalledInstance<PCScan>::isInstalled());
    const QList<ScanRun> stored {
        { QStringLiteral("0123456789abcdef"), QStringLiteral("full"), QStringLiteral("2026-03-01T09:30:00Z"),
            QStringLiteral("2026-03-01T09:40:00Z"), 120, 2, false },
        { QStringLiteral("fedcba9876543210"), QStringLiteral("quick"), QStringLiteral("2026-02-28T09:30:00Z"),
            QStringLiteral("2026-02-28T09:31:00Z"), 7, 0, true },
    };
    const QString runsFile = EndpointSecurity::edrDirectory() + QStringLiteral("/scan_runs.json");
    ASSERT_TRUE(Files::writeBytes(ScanRecords::encodeRuns(stored), runsFile));

    PCScan& scans = InstalledInstance<PCScan>::get();
    EXPECT_EQ(scans.recentRuns(20), stored);
    scans.clearRuns();
    EXPECT_TRUE(scans.recentRuns(20).isEmpty());
    EXPECT_EQ(ScanRecords::decodeRuns(Files::readBytes(runsFile, 1 << 20).value_or(QByteArray())), QList<ScanRun> {});

    backend.stop();
    EXPECT_FALSE(InstalledInstance<PCScan>::isInstalled());
}

TEST(StartupPayload, resolveSelectedProfile)
{
    auto profile = [](const char* path) {
        ProfileRecord record;
        record.path = QString::fromLatin1(path);
        return record;
    };
    const QList<ProfileRecord> two { profile("/a.ovpn"), profile("/b.ovpn") };
    struct Case
    {
        const char* name;
        QList<ProfileRecord> profiles;
        std::optional<ProfileRecord> persisted;
        std::optional<QString> activePath;
        std::optional<ProfileRecord> expected;
    };
    const Case cases[] = {
        { "active path wins over the remembered one", two, profile("/b.ovpn"), QStringLiteral("/a.ovpn"),
            profile("/a.ovpn") },
        { "active path matching nothing", two, profile("/b.ovpn"), QStringLiteral("/c.ovpn"), std::nullopt },
        { "remembered without an active path", two, profile("/b.ovpn"), std::nullopt, profile("/b.ovpn") },
        { "first without either", two, std::nullopt, std::nullopt, profile("/a.ovpn") },
        { "no profiles", {}, std::nullopt, std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StartupPayloadLoader::resolveSelectedProfile(c.profiles, c.persisted, c.activePath), c.expected);
    }
}

TEST(StartupPayload, checkLogs_withNoRecordAndNoProfiles_isEmpty)
{
    AppPaths::bootstrap();
    Backend backend;
    EXPECT_TRUE(backend.checkLogs().isEmpty());
    const StartupPayload payload = backend.mainAppVariables();
    EXPECT_TRUE(payload.profiles.isEmpty());
    EXPECT_FALSE(payload.selectedProfile);
    EXPECT_FALSE(payload.activeAccount);
}

// The account gate shows each company by its alias, read with the accounts off the GUI thread.
TEST(StartupPayload, eachAccountsCompanyComesWithItsAlias)
{
    AppPaths::bootstrap();
    ASSERT_TRUE(Accounts::save("ann@acme.com", "acme.example.com", "dev-1", "wss://acme/ws", std::nullopt));
    ASSERT_TRUE(Accounts::save("bob@lab", "10.0.0.1", "dev-2", "wss://lab/ws", std::nullopt));
    Backend backend;
    const StartupPayload payload = backend.mainAppVariables();
    EXPECT_EQ(payload.companyAliases.value("acme.example.com"), QStringLiteral("acme"));
    EXPECT_EQ(payload.companyAliases.value("10.0.0.1"), QStringLiteral("10.0.0.1")); // an address is shown whole
}

} // namespace
} // namespace zarvo
