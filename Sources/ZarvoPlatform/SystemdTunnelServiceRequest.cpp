#include "ZarvoPlatform/SystemExtensionRequest.h"

#include "ZarvoPlatform/TunnelProviderManager.h"

namespace zarvo {

namespace {

using Kind = SystemExtensionOutcome::Kind;

} // namespace

SystemdTunnelServiceRequest::SystemdTunnelServiceRequest(
    std::unique_ptr<HelperRegistration> registration, TunnelServiceSwitch switchService, TunnelProviderManager service)
    : m_registration(std::move(registration))
    , m_switch(std::move(switchService))
    , m_service(std::move(service))
{
}

SystemExtensionOutcome SystemdTunnelServiceRequest::activate()
{
    switch (m_registration->status()) {
    case HelperRegistrationStatus::Enabled:
        // Enabled but silent (stopped by hand, say): switching it on again starts it.
        return isActiveAndEnabled() ? SystemExtensionOutcome { Kind::completed, {} } : m_switch(true);
    case HelperRegistrationStatus::NotRegistered:
    case HelperRegistrationStatus::RequiresApproval:
        return m_switch(true);
    case HelperRegistrationStatus::NotFound:
        break;
    }
    return { Kind::notInstalled, QStringLiteral("the tunnel service is not installed") };
}

SystemExtensionOutcome SystemdTunnelServiceRequest::deactivate()
{
    if (m_registration->status() != HelperRegistrationStatus::Enabled)
        return { Kind::completed, {} }; // off already, or not installed
    return m_switch(false);
}

bool SystemdTunnelServiceRequest::isActiveAndEnabled() const
{
    if (m_registration->status() != HelperRegistrationStatus::Enabled)
        return false;
    // Over the client's one link: an open one answers at once, and one that opens stays for what follows.
    return m_service.status().has_value();
}

} // namespace zarvo
