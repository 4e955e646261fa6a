#include "ZarvoClient/Backend/Backend.h"

#include "ZarvoClient/Backend/Accounts/Accounts.h"
#include "ZarvoClient/Backend/Management/AssistantBootstrap.h"
#include "ZarvoClient/Backend/Management/EnrollmentClient.h"
#include "ZarvoClient/Backend/Management/FrameRouter.h"
#include "ZarvoClient/Backend/Management/ServerSocket.h"
#include "ZarvoClient/Security/Policy/CompanyPolicy.h"
#include "ZarvoClient/Security/Policy/PolicyStateReport.h"
#include "ZarvoFoundation/InstalledInstance.h"

namespace zarvo {

// Members are made in this order and destroyed in reverse, so a service never outlives what it uses.
struct Backend::Services
{
    Services()
    {
        policy.followAccounts(Accounts::changes());
    }

    FrameRouter frames;
    CompanyPolicy policy;
    PolicyStateReport policyStateReport { policy };
    ServerSocket serverSocket { frames, [this] { return policyStateReport.frame(); } };
    AssistantBootstrap assistantBootstrap { serverSocket };
    EnrollmentClient enrollment { serverSocket };

    ScopedInstall<CompanyPolicy> installedPolicy { policy };
    ScopedInstall<ServerSocket> installedSocket { serverSocket };
};

Backend::Backend() = default;

Backend::~Backend()
{
    stop();
}

void Backend::start()
{
    if (!m_services)
        m_services = std::make_unique<Services>();
}

void Backend::stop()
{
    if (m_services)
        m_services->serverSocket.disconnect();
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

} // namespace zarvo
