#include "ZarvoClient/Backend/Backend.h"

#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/Backend/Assistant/AssistantFrameHandler.h"
#include "ZarvoClient/Backend/Assistant/OssiaCapabilities.h"
#include "ZarvoClient/Backend/Assistant/OssiaPolicy.h"
#include "ZarvoClient/Backend/Connection/NETunnelManager.h"
#include "ZarvoClient/Backend/Connection/SystemExtensionInstaller.h"
#include "ZarvoClient/Backend/Connection/TunnelControl.h"
#include "ZarvoClient/Backend/Connection/VPNRuntime.h"
#include "ZarvoClient/Backend/Device/DeviceStatistics.h"
#include "ZarvoClient/Backend/Device/LocationProvider.h"
#include "ZarvoClient/Backend/Device/Permissions.h"
#include "ZarvoClient/Backend/HelperClient/HelperClient.h"
#include "ZarvoClient/Backend/Management/AssistantBootstrap.h"
#include "ZarvoClient/Backend/Management/EnrollmentClient.h"
#include "ZarvoClient/Backend/Management/FrameRouter.h"
#include "ZarvoClient/Backend/Management/InboundDispatcher.h"
#include "ZarvoClient/Backend/Management/ServerSocket.h"
#include "ZarvoClient/Backend/Transfer/DriveHTTPClient.h"
#include "ZarvoClient/Backend/Transfer/QKDControl.h"
#include "ZarvoClient/Backend/Transfer/QKDTransport.h"
#include "ZarvoClient/Backend/Transfer/TransferRequests.h"
#include "ZarvoClient/Backend/Transfer/TransportID.h"
#include "ZarvoClient/Backend/Update/TrashAndQuit.h"
#include "ZarvoClient/Backend/Update/UpdateController.h"
#include "ZarvoClient/Backend/Wiring/AccountGateways.h"
#include "ZarvoClient/Backend/Wiring/AgentNeighbours.h"
#include "ZarvoClient/Backend/Wiring/AssistantFacts.h"
#include "ZarvoClient/Backend/Wiring/BackendLifecycle.h"
#include "ZarvoClient/Backend/Wiring/BackendUninstallServices.h"
#include "ZarvoClient/Backend/Wiring/EngineFileScans.h"
#include "ZarvoClient/Backend/Wiring/HelperContainment.h"
#include "ZarvoClient/Backend/Wiring/HelperTunnelServiceSwitch.h"
#include "ZarvoClient/Backend/Wiring/LaunchAutoConnect.h"
#include "ZarvoClient/Backend/Wiring/LaunchServices.h"
#include "ZarvoClient/Backend/Wiring/ManagementNeighbours.h"
#include "ZarvoClient/Backend/Wiring/PolicyFrames.h"
#include "ZarvoClient/Backend/Wiring/RelayPeerTransfer.h"
#include "ZarvoClient/Backend/Wiring/TransferNeighbours.h"
#include "ZarvoClient/Core/AppEvent.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/NotificationStore.h"
#include "ZarvoClient/Core/VPNStatusStore.h"
#include "ZarvoClient/Crypto/LibOQS.h"
#include "ZarvoClient/Security/Policy/CompanyPolicy.h"
#include "ZarvoClient/Security/Policy/PolicyStateReport.h"
#include "ZarvoClient/Security/Protection/CodeSignatureCheck.h"
#include "ZarvoClient/Security/Protection/EndpointSecurity.h"
#include "ZarvoClient/Security/Protection/FolderWatcher.h"
#include "ZarvoClient/Security/Protection/PCScan.h"
#include "ZarvoClient/Security/Protection/ProcessMonitor.h"
#include "ZarvoClient/Security/Protection/SecurityAgent.h"
#include "ZarvoClient/Security/Protection/YaraEngine.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoFoundation/InstalledInstance.h"
#include "ZarvoFoundation/OnFirstUse.h"
#include "ZarvoPlatform/FileReveal.h"
#include "ZarvoPlatform/SystemBanners.h"

namespace zarvo {

namespace {

// Peer transfer's services: the relay, the drive and the device details it answers with. Nothing uses them
// before the tunnel first comes up or a page sends a file, so the back end makes them on first use.
struct TransferServices
{
    struct Neighbours
    {
        Notifier& notifier;
        VPNRuntime& vpnRuntime;
        VPNSessionReader vpnSession;
        LocationProvider& location;
        WindowAttention& windowActivation;
        const decltype(Backend::Settings::makePeerTransfer)& makePeerTransfer;
    };

    explicit TransferServices(Neighbours given)
        : neighbours(std::move(given))
    {
    }

    // The address of the interface the runtime brought up, else of any tunnel interface.
    std::optional<QString> tunnelAddress()
    {
        const std::optional<QString> address
            = tunnelAddresses.tunnelIPv4(neighbours.vpnRuntime.session().interfaceName);
        return address ? address : tunnelAddresses.anyTunnelIPv4();
    }

    const Neighbours neighbours;
    RuntimeTunnelAddresses tunnelAddresses;
    DeviceStatistics deviceStatistics { { .tunnelIPv4 = [this] { return tunnelAddress(); },
        .location = &neighbours.location } };
    StatisticsDeviceDetails deviceDetails { deviceStatistics };
    DriveHTTPClient driveHTTPClient { { .isConnected = [this] { return neighbours.vpnRuntime.session().isConnected(); },
        .selfID = [this] { return selfTransportID(neighbours.vpnRuntime.session()); },
        .limits = {} } };
    QKDTransport relayTransport { deviceDetails };
    QKDControl transferControl { neighbours.notifier, tunnelAddresses, driveHTTPClient, neighbours.vpnSession };
    TransferRequests transferRequests { neighbours.notifier, relayTransport, transferControl,
        neighbours.windowActivation };
    std::shared_ptr<PeerTransfer> peerTransfer
        = neighbours.makePeerTransfer(relayTransport, tunnelAddresses, neighbours.vpnSession, transferControl);
    ScopedInstall<QKDTransport> installedRelayTransport { relayTransport };
};

} // namespace

// Members are made in this order and destroyed in reverse, so a service never outlives what it uses.
struct Backend::Services
{
    explicit Services(Settings given)
        : settings(std::move(given))
    {
        policy.followAccounts(Accounts::changes());
        PolicyFrames::registerHandlers(frames, serverSocket, policy, policyStateReport);
        policy.setEndpointProtection(endpointSecurity);
        policyStateReport.setProtectionMonitorProbe(
            [engine = endpointSecurity.get()] { return engine->monitorRunning(); });
        deliverTunnelPushes(tunnelManager, vpnRuntime);
    }
    ~Services()
    {
        // The runtime goes before the manager whose link pushes to it: no push starts after the disconnect, and
        // closing the link waits for one the link's thread may be delivering.
        QObject::disconnect(&tunnelManager, nullptr, &tunnelManager, nullptr);
        tunnelManager.closeLink();
        QObject::disconnect(engineWarmUp);
        // The process monitor reaches the engine through this object, so it ends before any member does.
        endpointSecurity->stopMonitor();
        policyStateReport.setProtectionMonitorProbe({});
        policy.setEndpointProtection(nullptr);
    }

    ConnectionHooks runtimeHooks()
    {
        ConnectionHooks hooks;
        hooks.vpnConnected = [this] { securityAgent.onVPNConnected(); };
        hooks.sessionEnded = [this] { securityAgent.forgetAppliedManager(); };
        hooks.networkReset = [this] { resetNetwork(); };
        hooks.updateUnderWay = [this] { return updates.isReplacingProgram(); };
        hooks.tunnelStarted = [this] { transfer.get().peerTransfer->startRelay(); };
        hooks.disconnecting = [this] {
            if (const auto transfer = madePeerTransfer())
                transfer->stopListener();
        };
        return hooks;
    }

    UpdateController::Services updateServices()
    {
        return {
            .deviceID = [this] { return serverSocket.connectedDeviceID(); },
            .tunnelIsUp =
                [this] {
                    const NEVPNStatus status = tunnelManager.currentStatus();
                    return status != NEVPNStatus::invalid && status != NEVPNStatus::disconnected;
                },
            .installPackage = [this](const QString& path) { return helperClient.installPackage(path); },
            .reveal = [](const QString& path) { FileReveal::reveal(path); },
            .notifier = notifier,
        };
    }

    // Peer transfer once its services are made, else none: for what only stops or answers their own work.
    std::shared_ptr<PeerTransfer> madePeerTransfer()
    {
        const TransferServices* made = transfer.ifMade();
        return made ? made->peerTransfer : nullptr;
    }

    // A forced disconnect also clears what a stuck tunnel left in the routes and resolvers.
    void resetNetwork()
    {
        if (const auto reset = helperClient.forceReset(); !reset)
            Log::error(
                QStringLiteral("Forced VPN disconnect: the network reset failed: ") + reset.error().description());
    }

    const Settings settings;
    // What every subsystem tells the person goes to the one notification store.
    Notifier& notifier = NotificationStore::shared();
    FrameRouter frames;
    CompanyPolicy policy { notifier };
    PolicyStateReport policyStateReport { policy };
    ServerSocket serverSocket { frames, [this] { return policyStateReport.frame(); } };
    AssistantBootstrap assistantBootstrap { serverSocket };
    EnrollmentClient enrollment { serverSocket };
    HelperClient helperClient { settings.helper };
    HelperAgentControl agentHelper { helperClient };
    ClientAgentNetwork agentNetwork;
    SecurityAgent securityAgent { { agentHelper, agentNetwork, [this] { return serverSocket.serverHost(); },
        notifier } };
    SecurityAgentEnrollment agentEnrollment { securityAgent };
    NETunnelManager tunnelManager { TunnelProviderManager(settings.tunnelSocketPath) };
    // Asks whether the service answers over the manager's own link.
    std::unique_ptr<SystemExtensionInstaller> extensionInstaller
        = settings.makeExtensionInstaller(helperClient, tunnelManager.provider());
    ServiceTunnelControl tunnelControl { *extensionInstaller, tunnelManager };
    VPNRuntime vpnRuntime { tunnelControl, runtimeHooks(), VPNStatusStore::shared(), notifier };
    // How the other subsystems read the runtime's session.
    VPNSessionReader vpnSession = [this] { return vpnRuntime.session(); };
    // Reads its key the first time the process monitor asks about a program.
    std::shared_ptr<OnFirstUse<CodeSignatureCheck>> codeSignatures = std::make_shared<OnFirstUse<CodeSignatureCheck>>(
        [] { return std::make_unique<CodeSignatureCheck>(CodeSignatureCheck::Settings::installed()); });
    std::shared_ptr<ProcessMonitor> processMonitor = std::make_shared<ProcessMonitor>(ProcessMonitor::Dependencies {
        .record = [this](const SecurityFinding& finding) { endpointSecurity->record(finding, false); },
        .suspend
        = [this](std::int32_t pid,
              qint64 startTime) { return endpointSecurity->contain(pid, QStringLiteral("suspend"), startTime); },
        .isCodeSigned = [check = codeSignatures](const QString& path) { return check->get().isCodeSigned(path); },
        .notifier = &notifier,
        .binDirectory = AppPaths::binDirectory() });
    // Folder watching is bound once its service exists.
    std::shared_ptr<EndpointSecurity> endpointSecurity
        = std::make_shared<EndpointSecurity>(EndpointSecurity::Dependencies { policy, YaraEngine::shared(), notifier,
            [this](const SecurityFinding& finding) { return serverSocket.sendCriticalAlert(finding); },
            std::make_shared<HelperContainment>(helperClient), std::make_shared<FolderWatcher>(), processMonitor });
    RuntimeTunnelTeardown tunnelTeardown { tunnelControl, vpnRuntime };
    ProfileGatewaySections gatewaySections;
    EngineProtectionReports protectionReports { *endpointSecurity };
    LocationProvider location { notifier };
    PCScan fileScan { *endpointSecurity };
    Permissions permissions { { std::shared_ptr<SystemBanners>(SystemBanners::create()),
        [this] { return helperClient.ping(); }, settings.helper.registration, &location } };
    OssiaPolicy assistantPolicy { serverSocket };
    AssistantFacts assistantFacts { { *endpointSecurity, securityAgent, permissions, fileScan, vpnSession } };
    OnFirstUse<OssiaCapabilities> assistantCapabilities { [this] {
        return std::make_unique<OssiaCapabilities>([this] { return assistantPolicy.storedRecord(); }, assistantFacts);
    } };
    AssistantFrameHandler assistantFrames { assistantPolicy, assistantCapabilities };
    InboundDispatcher inbound { serverSocket, frames,
        { tunnelTeardown, gatewaySections, protectionReports, agentEnrollment, assistantFrames }, notifier };

    // Set by the shell before the transfer services exist; they bring the window forward through it.
    ForwardedWindowAttention windowActivation;
    OnFirstUse<TransferServices> transfer { [this] {
        return std::make_unique<TransferServices>(TransferServices::Neighbours {
            notifier, vpnRuntime, vpnSession, location, windowActivation, settings.makePeerTransfer });
    } };
    std::shared_ptr<FileScans> fileScans = settings.makeFileScans(fileScan);
    // None until the shell registers its session.
    std::shared_ptr<RemoteDesktop> remoteDesktop;
    UpdateController updates { updateServices() };

    // Warms the signature engine when the first account arrives.
    QMetaObject::Connection engineWarmUp;

    ScopedInstall<CompanyPolicy> installedPolicy { policy };
    ScopedInstall<ServerSocket> installedSocket { serverSocket };
    ScopedInstall<OssiaPolicy> installedAssistantPolicy { assistantPolicy };
    ScopedInstall<HelperClient> installedHelperClient { helperClient };
    ScopedInstall<SecurityAgent> installedSecurityAgent { securityAgent };
    ScopedInstall<SystemExtensionInstaller> installedExtensionInstaller { *extensionInstaller };
    ScopedInstall<NETunnelManager> installedTunnelManager { tunnelManager };
    ScopedInstall<EndpointSecurity> installedEndpointSecurity { *endpointSecurity };
    ScopedInstall<VPNRuntime> installedVPNRuntime { vpnRuntime };
    ScopedInstall<PCScan> installedFileScan { fileScan };
    ScopedInstall<UpdateController> installedUpdates { updates };
};

// The real services behind the start-up and shutdown steps and the launch auto-connect.
class Backend::Launch final : public LaunchServices, public AutoConnectServices
{
public:
    explicit Launch(Backend& backend)
        : m_backend(backend)
        , m_services(*backend.m_services)
    {
    }

    void reconcileTunnel() override { m_services.vpnRuntime.reconcileOnLaunch(); }
    void startEndpointProtection() override { m_services.endpointSecurity->start(); }
    void startLocation() override { m_services.location.startIfPermitted(); }
    void rearmScanSchedule(const ScanSchedule& schedule) override { m_services.fileScans->rearmTimer(schedule); }
    void connectManagement() override { m_services.serverSocket.connectActiveAccount(); }
    void runAutoConnect(bool restoringAfterUpdate) override
    {
        const LaunchClock clock {
            .now = [] { return std::chrono::steady_clock::now(); },
            .waitForChange =
                [this, seen = m_backend.launchChanges()](std::chrono::steady_clock::time_point deadline) mutable {
                    m_backend.waitForLaunchChange(seen, deadline);
                },
            .quitting = [this] { return m_backend.m_quitting.load(); },
        };
        LaunchAutoConnect::run(*this, restoringAfterUpdate, clock);
    }

    void stopLogWatcher() override { m_services.vpnRuntime.stopLogWatcher(); }
    void stopTrafficMonitor() override { m_services.vpnRuntime.stopTrafficMonitor(); }
    void stopFileReceive() override
    {
        if (const auto transfer = m_services.madePeerTransfer())
            transfer->stopListener();
    }
    void stopEndpointMonitor() override { m_services.endpointSecurity->stopMonitor(); }
    void disconnectRemoteDesktop() override
    {
        if (m_services.remoteDesktop)
            m_services.remoteDesktop->disconnectControlPlane();
    }
    void disconnectManagement() override { m_services.serverSocket.disconnect(); }

    std::optional<ProfileRecord> selectedProfile() override { return m_backend.mainAppVariables().selectedProfile; }
    NEVPNStatus tunnelStatus() override { return m_services.tunnelControl.status(); }
    bool towerReachable() override { return m_services.serverSocket.isConnected(); }
    bool extensionApproved() override { return m_services.extensionInstaller->isActiveAndEnabled(); }
    std::expected<void, BackendConnectError> connect(const ProfileRecord& profile) override
    {
        return m_backend.connect(profile, std::nullopt);
    }
    Notifier& notifier() override { return m_services.notifier; }

private:
    Backend& m_backend;
    Services& m_services;
};

Backend::Settings Backend::Settings::installed()
{
    return { HelperClient::Settings::installed(), TunnelProviderManager::defaultSocketPath(),
        [](HelperClient& helper, const TunnelProviderManager& service) {
            return SystemExtensionInstaller::forInstalledService(
                [&helper](bool enabled) { return switchTunnelServiceThroughHelper(helper, enabled); }, service);
        },
        [](PCScan& scans) { return std::make_shared<EngineFileScans>(scans); },
        [](QKDTransport& transport, TunnelAddresses& addresses, VPNSessionReader session, QKDControl& control) {
            return std::make_shared<RelayPeerTransfer>(transport, addresses, std::move(session), control);
        } };
}

Backend::Backend()
    : Backend(Settings::installed())
{
}

Backend::Backend(Settings settings)
    : m_settings(std::move(settings))
{
}

Backend::~Backend()
{
    stop();
}

void Backend::start()
{
    if (m_services)
        return;
    m_quitting = false;
    m_services = std::make_unique<Services>(m_settings);
    // What a launch wait waits for: a status the tunnel service pushed or gave on a new connection, and the
    // management channel opening.
    QObject::connect(
        &m_services->tunnelManager, &NETunnelManager::statusChanged, &m_services->tunnelManager,
        [this] { launchFactChanged(); }, Qt::DirectConnection);
    m_services->serverSocket.addOpenedListener([this](std::uint64_t) { launchFactChanged(); });
}

void Backend::runLaunchSteps()
{
    if (!m_services)
        return;
    // The updater's launch steps; the controller belongs to this (the GUI) thread.
    m_services->updates.reportVersionChangeOnLaunch();
    m_services->updates.watchInstalledProgram();
    if (Files::readBoolPreference(AppPaths::autoUpdateFile(), true))
        m_services->updates.scheduleBackgroundChecks();
    // Each of these returns at once and does its work off this thread.
    NotificationStore::shared().logAuthorizationState();
    m_services->securityAgent.ensureRunningOnStartup();
    // Location for the device report, when the account and both switches want it: the account store and the
    // settings are files, so they are read on the launch queue, ahead of the helper's repair.
    m_launchSteps.async([&permissions = m_services->permissions] { permissions.requestGrantable(); });
    // An update may have left the helper at an older version; nothing waits for the repair.
    m_launchStop = std::stop_source();
    m_launchSteps.async([&helper = m_services->helperClient, stop = m_launchStop.get_token()] {
        if (helper.isInstalled())
            (void)helper.repairIfOutOfDate(stop);
        else
            Log::client(QStringLiteral("Helper version check skipped: the background service is not installed."));
    });
}

void Backend::warmSignatureEngineOnceEnrolled()
{
    if (!m_services)
        return;
    // The signature engine loads here rather than on the first window's thread, once an account is enrolled:
    // the pages that read it open only then, and before that a scan's first file loads it.
    const auto warmSignatureEngine = [this] { m_launchSteps.async([] { (void)YaraEngine::shared().isLoaded(); }); };
    if (Accounts::active())
        warmSignatureEngine();
    else
        m_services->engineWarmUp = QObject::connect(&Accounts::changes(), &AccountChanges::activeAccountChanged,
            &Accounts::changes(), warmSignatureEngine, Qt::DirectConnection);
}

void Backend::stop()
{
    if (!m_services)
        return;
    endLaunchWait();
    // A version repair still waiting on the helper gives up rather than hold the quit.
    m_launchStop.request_stop();
    m_launchSteps.drain();
    m_services.reset();
}

void Backend::setMainWindowActivation(std::function<void()> bringForward)
{
    m_services->windowActivation.setHandler(std::move(bringForward));
}

void Backend::registerRemoteDesktop(std::shared_ptr<RemoteDesktop> desktop)
{
    m_services->remoteDesktop = std::move(desktop);
}

void Backend::bootstrap(std::function<void()> finished)
{
    m_startup.async([this, finished = std::move(finished)] {
        Launch launch(*this);
        BackendLifecycle::bootstrap(launch, m_autoConnectAttempted);
        // The start-up payload tells whether the post-quantum library loads; it loads here rather than on the
        // GUI thread that reads the payload.
        (void)LibOQS::shared().isLoaded();
        if (finished)
            finished();
    });
}

void Backend::waitForBootstrap()
{
    m_startup.drain();
}

void Backend::shutdown()
{
    if (!m_services)
        return;
    endLaunchWait();
    Launch launch(*this);
    BackendLifecycle::shutdown(launch);
}

// Wakes a launch wait so it ends at once, and lets the start-up sequence finish.
void Backend::endLaunchWait()
{
    {
        const std::lock_guard guard(m_quitLock);
        m_quitting = true;
    }
    m_quit.notify_all();
    m_startup.drain();
}

std::uint64_t Backend::launchChanges()
{
    const std::lock_guard guard(m_quitLock);
    return m_launchChanges;
}

void Backend::launchFactChanged()
{
    {
        const std::lock_guard guard(m_quitLock);
        ++m_launchChanges;
    }
    m_quit.notify_all();
}

void Backend::waitForLaunchChange(std::uint64_t& seen, std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock guard(m_quitLock);
    m_quit.wait_until(guard, deadline, [&] { return m_quitting.load() || m_launchChanges != seen; });
    seen = m_launchChanges;
}

std::expected<void, BackendConnectError> Backend::connect(
    const ProfileRecord& profile, const std::optional<QString>& oneTimeCode)
{
    if (const auto account = Accounts::active(); account && account->revoked.value_or(false))
        return std::unexpected(BackendConnectError { BackendConnectError::Code::accessRevoked, std::nullopt });
    if (const auto connected = m_services->vpnRuntime.connect(profile, oneTimeCode); !connected)
        return std::unexpected(BackendConnectError { BackendConnectError::Code::connectFailed, connected.error() });
    return {};
}

void Backend::startTransferRelay()
{
    m_services->transfer.get().peerTransfer->startRelay();
}

void Backend::stopTransferRelay()
{
    if (const auto transfer = m_services->madePeerTransfer())
        transfer->stopRelay();
}

void Backend::respondToTransferConsent(const QUuid& id, bool accepted, const std::optional<QString>& folder)
{
    if (const auto transfer = m_services->madePeerTransfer())
        transfer->respondToConsent(id, accepted, folder);
}

void Backend::withdrawTransferConsent(const QUuid& id)
{
    if (const auto transfer = m_services->madePeerTransfer())
        transfer->withdrawConsent(id);
}

void Backend::respondToRemoteDesktopConsent(const QString& sessionID, bool accepted)
{
    if (m_services->remoteDesktop)
        m_services->remoteDesktop->respondToConsent(sessionID, accepted);
}

bool Backend::removeAccount(const QString& email, const QString& company)
{
    if (const auto account = Accounts::active(); account && account->email == email && account->companyName == company)
        m_services->serverSocket.disconnect();
    if (!Accounts::remove(email, company))
        return false;
    m_services->serverSocket.connectActiveAccount();
    EventBus::shared().publish(AppEvents::refreshAppVariables {});
    return true;
}

bool Backend::selectGateway(const QString& name)
{
    return AccountGateways::select(name);
}

Gateways::Listing Backend::gateways()
{
    return AccountGateways::list();
}

void Backend::tearDown(Uninstaller::Scope scope, std::function<void(Uninstaller::Outcome)> done)
{
    Services& services = *m_services;
    auto steps = std::make_shared<BackendUninstallServices>(BackendUninstallServices::Parts {
        .fileScan = services.fileScan,
        .endpointSecurity = *services.endpointSecurity,
        .peerTransfer = services.madePeerTransfer(),
        .closeWidgetWindows =
            [this] {
                if (m_closeWidgetWindows)
                    m_closeWidgetWindows();
            },
        .vpnRuntime = services.vpnRuntime,
        .serverSocket = services.serverSocket,
        .tunnelManager = services.tunnelManager,
        .helperClient = services.helperClient,
    });
    m_quitHold.take();
    Uninstaller::tearDown(scope, std::move(steps), [this, done = std::move(done)](Uninstaller::Outcome outcome) {
        done(std::move(outcome));
        m_quitHold.release();
    });
}

std::expected<void, Uninstaller::TrashError> Backend::trashAppAndQuit(Uninstaller::Scope scope)
{
    return Uninstaller::trashAppAndQuit(scope, Uninstaller::TrashAndQuitEnvironment::current());
}

FrameRouter& Backend::frames()
{
    return m_services->frames;
}

CompanyPolicy& Backend::policy()
{
    return m_services->policy;
}

ServerSocket& Backend::serverSocket()
{
    return m_services->serverSocket;
}

EnrollmentClient& Backend::enrollment()
{
    return m_services->enrollment;
}

HelperClient& Backend::helperClient()
{
    return m_services->helperClient;
}

SystemExtensionInstaller& Backend::extensionInstaller()
{
    return *m_services->extensionInstaller;
}

NETunnelManager& Backend::tunnelManager()
{
    return m_services->tunnelManager;
}

EndpointSecurity& Backend::endpointSecurity()
{
    return *m_services->endpointSecurity;
}

VPNRuntime& Backend::vpnRuntime()
{
    return m_services->vpnRuntime;
}

UpdateController& Backend::updates()
{
    return m_services->updates;
}

QKDControl& Backend::transferControl()
{
    return m_services->transfer.get().transferControl;
}

TransferRequests& Backend::transferRequests()
{
    return m_services->transfer.get().transferRequests;
}

DriveHTTPClient& Backend::driveHTTPClient()
{
    return m_services->transfer.get().driveHTTPClient;
}

LocationProvider& Backend::location()
{
    return m_services->location;
}

Permissions& Backend::permissions()
{
    return m_services->permissions;
}

} // namespace zarvo
