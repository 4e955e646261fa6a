#include "ZarvoPlatform/SystemExtensionRequest.h"

#include "ZarvoPlatform/TunnelProviderManager.h"

namespace zarvo {

namespace {

using Kind = SystemExtensionOutcome::Kind;

SystemExtensionOutcome outcomeOf(const std::expected<void, HelperRegistrationError>& result)
{
    if (result)
        return { Kind::completed, {} };
    return { Kind::failed, result.error().description() };
}

} // namespace

SystemdTunnelServiceRequest::SystemdTunnelServiceRequest(
    std::unique_ptr<HelperRegistration> registration, QString socketPath)
    : m_registration(std::move(registration))
    , m_socketPath(std::move(socketPath))
{
}

SystemExtensionOutcome SystemdTunnelServiceRequest::activate()
{
    switch (m_registration->status()) {
    case HelperRegistrationStatus::Enabled:
        // Enabled but silent (stopped by hand, say): starting it again is all that is needed.
        return isActiveAndEnabled() ? SystemExtensionOutcome { Kind::completed, {} }
                                    : outcomeOf(m_registration->registerService());
    case HelperRegistrationStatus::NotRegistered:
        return outcomeOf(m_registration->registerService());
    case HelperRegistrationStatus::RequiresApproval:
        if (const auto prompted = m_registration->openApprovalSettings(); !prompted)
            return outcomeOf(prompted);
        return { Kind::needsUserApproval, {} };
    case HelperRegistrationStatus::NotFound:
        break;
    }
    return { Kind::notInstalled, QStringLiteral("the tunnel service is not installed") };
}

SystemExtensionOutcome SystemdTunnelServiceRequest::deactivate()
{
    if (m_registration->status() == HelperRegistrationStatus::RequiresApproval)
        return { Kind::completed, {} }; // disabled already
    return outcomeOf(m_registration->unregisterService());
}

bool SystemdTunnelServiceRequest::isActiveAndEnabled() const
{
    if (m_registration->status() != HelperRegistrationStatus::Enabled)
        return false;
    return TunnelProviderManager(m_socketPath, std::chrono::seconds(2)).status().has_value();
}

} // namespace zarvo
