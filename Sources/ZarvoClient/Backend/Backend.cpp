#include "ZarvoClient/Backend/Backend.h"

#include "ZarvoClient/Backend/Accounts/Accounts.h"
#include "ZarvoClient/Backend/Connection/NETunnelManager.h"
#include "ZarvoClient/Backend/Connection/SystemExtensionInstaller.h"
#include "ZarvoClient/Backend/Connection/TunnelControl.h"
#include "ZarvoClient/Backend/Connection/VPNRuntime.h"
#include "ZarvoClient/Backend/HelperClient/HelperClient.h"
#include "ZarvoClient/Backend/Management/AssistantBootstrap.h"
#include "ZarvoClient/Backend/Management/EnrollmentClient.h"
#include "ZarvoClient/Backend/Management/FrameRouter.h"
#include "ZarvoClient/Backend/Management/ServerSocket.h"
#include "ZarvoClient/Core/RuntimeState.h"
#include "ZarvoClient/Core/VPNStatusStore.h"
#include "ZarvoClient/Security/Policy/CompanyPolicy.h"
#include "ZarvoClient/Security/Policy/PolicyStateReport.h"
#include "ZarvoFoundation/InstalledInstance.h"

namespace zarvo {

// Members are made in this order and destroyed in reverse, so a service never outlives what it uses.
struct Backend::Services
{
    Services() { policy.followAccounts(Accounts::changes()); }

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
    VPNRuntime vpnRuntime { tunnelControl, ConnectionHooks {}, RuntimeState::shared(), VPNStatusStore::shared() };

    ScopedInstall<CompanyPolicy> installedPolicy { policy };
    ScopedInstall<ServerSocket> installedSocket { serverSocket };
    ScopedInstall<HelperClient> installedHelperClient { helperClient };
    ScopedInstall<SystemExtensionInstaller> installedExtensionInstaller { *extensionInstaller };
    ScopedInstall<NETunnelManager> installedTunnelManager { tunnelManager };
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

VPNRuntime& Backend::vpnRuntime()
{
    return m_services->vpnRuntime;
}

} // namespace zarvo
