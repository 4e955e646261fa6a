#include "ZarvoClient/Backend/Backend.h"

#include "ZarvoClient/Backend/Accounts/Accounts.h"
#include "ZarvoClient/Backend/Connection/NETunnelManager.h"
#include "ZarvoClient/Backend/Connection/SystemExtensionInstaller.h"
#include "ZarvoClient/Backend/Connection/TunnelControl.h"
#include "ZarvoClient/Backend/Connection/VPNRuntime.h"
#include "ZarvoClient/Backend/HelperClient/HelperClient.h"
#include "ZarvoClient/Backend/HelperContainment.h"
#include "ZarvoClient/Backend/Management/AssistantBootstrap.h"
#include "ZarvoClient/Backend/Management/EnrollmentClient.h"
#include "ZarvoClient/Backend/Management/FrameRouter.h"
#include "ZarvoClient/Backend/Management/InboundDispatcher.h"
#include "ZarvoClient/Backend/Management/ServerSocket.h"
#include "ZarvoClient/Backend/ManagementNeighbours.h"
#include "ZarvoClient/Backend/PolicyFrames.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/RuntimeState.h"
#include "ZarvoClient/Core/VPNStatusStore.h"
#include "ZarvoClient/Security/Policy/CompanyPolicy.h"
#include "ZarvoClient/Security/Policy/PolicyStateReport.h"
#include "ZarvoClient/Security/Protection/EndpointSecurity.h"
#include "ZarvoClient/Security/Protection/FolderWatcher.h"
#include "ZarvoClient/Security/Protection/YaraEngine.h"
#include "ZarvoFoundation/InstalledInstance.h"

namespace zarvo {

// Members are made in this order and destroyed in reverse, so a service never outlives what it uses.
struct Backend::Services
{
    Services()
    {
        policy.followAccounts(Accounts::changes());
        PolicyFrames::registerHandlers(frames, serverSocket, policy, policyStateReport);
        policy.setEndpointProtection(endpointSecurity);
        policyStateReport.setProtectionMonitorProbe(
            [engine = endpointSecurity.get()] { return engine->monitorRunning(); });
        endpointSecurity->start();
    }
    ~Services()
    {
        policyStateReport.setProtectionMonitorProbe({});
        policy.setEndpointProtection(nullptr);
    }

    // A forced disconnect also clears what a stuck tunnel left in the routes and resolvers.
    void resetNetwork()
    {
        if (const auto reset = helperClient.forceReset(); !reset)
            Log::error(
                QStringLiteral("Forced VPN disconnect: the network reset failed: ") + reset.error().description());
    }

    FrameRouter frames;
    CompanyPolicy policy;
    PolicyStateReport policyStateReport { policy };
    ServerSocket serverSocket { frames, [this] { return policyStateReport.frame(); } };
    AssistantBootstrap assistantBootstrap { serverSocket };
    EnrollmentClient enrollment { serverSocket };
    HelperClient helperClient { HelperClient::Settings::installed() };
    std::unique_ptr<SystemExtensionInstaller> extensionInstaller = SystemExtensionInstaller::forInstalledService();
    NETunnelManager tunnelManager { TunnelProviderManager() };
    ServiceTunnelControl tunnelControl { *extensionInstaller, tunnelManager };
    VPNRuntime vpnRuntime { tunnelControl, ConnectionHooks { .networkReset = [this] { resetNetwork(); } },
        RuntimeState::shared(), VPNStatusStore::shared() };
    // Folder watching and the process monitor are bound once their services exist.
    std::shared_ptr<EndpointSecurity> endpointSecurity
        = std::make_shared<EndpointSecurity>(EndpointSecurity::Dependencies { policy, YaraEngine::shared(),
            [this](const SecurityFinding& finding) { return serverSocket.sendCriticalAlert(finding); },
            std::make_shared<HelperContainment>(helperClient), std::make_shared<FolderWatcher>(), nullptr });
    RuntimeTunnelTeardown tunnelTeardown { tunnelControl, vpnRuntime };
    ProfileGatewaySections gatewaySections;
    EngineProtectionReports protectionReports { *endpointSecurity };
    NoEndpointAgent agentStandIn;
    NoAssistant assistantStandIn;
    InboundDispatcher inbound { serverSocket, frames,
        { tunnelTeardown, gatewaySections, protectionReports, agentStandIn, assistantStandIn } };

    ScopedInstall<CompanyPolicy> installedPolicy { policy };
    ScopedInstall<ServerSocket> installedSocket { serverSocket };
    ScopedInstall<HelperClient> installedHelperClient { helperClient };
    ScopedInstall<SystemExtensionInstaller> installedExtensionInstaller { *extensionInstaller };
    ScopedInstall<NETunnelManager> installedTunnelManager { tunnelManager };
    ScopedInstall<EndpointSecurity> installedEndpointSecurity { *endpointSecurity };
    ScopedInstall<VPNRuntime> installedVPNRuntime { vpnRuntime };
};

Backend::Backend() = default;

Backend::~Backend()
{
    stop();
}

void Backend::start()
{
    if (m_services)
        return;
    m_services = std::make_unique<Services>();
    m_services->vpnRuntime.startReconciliation();
}

void Backend::stop()
{
    m_services.reset();
}

FrameRouter& Backend::frames()
{
    return m_services->frames;
}

CompanyPolicy& Backend::policy()
{
    return m_services->policy;
}

PolicyStateReport& Backend::policyStateReport()
{
    return m_services->policyStateReport;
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

} // namespace zarvo
