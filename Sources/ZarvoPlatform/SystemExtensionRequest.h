#pragma once

#include "ZarvoPlatform/HelperRegistration.h"
#include "ZarvoPlatform/TunnelProviderManager.h"

#include <QString>

#include <functional>
#include <memory>

namespace zarvo {

// How a request to the system about the tunnel service ended.
struct SystemExtensionOutcome
{
    enum class Kind {
        completed,
        needsUserApproval, // no administrator allowed it: refused, cancelled, or nobody could be asked
        notInstalled, // the service's units are not on this computer
        failed,
    };
    Kind kind = Kind::failed;
    QString reason; // the system's text, for failed

    bool operator==(const SystemExtensionOutcome&) const = default;
};

// The tunnel service as the system's extension: installed, enabled and answering. Each call asks the
// system afresh, blocks its thread and is bounded in time.
class SystemExtensionRequest
{
public:
    virtual ~SystemExtensionRequest() = default;

    // Enables and starts the service.
    virtual SystemExtensionOutcome activate() = 0;
    // Stops and disables it.
    virtual SystemExtensionOutcome deactivate() = 0;
    // Enabled, and the service answers on its socket.
    virtual bool isActiveAndEnabled() const = 0;
};

// Switches the tunnel service on (true) or off as one administrator act, the privileged helper's: it asks
// polkit once and changes the units itself. Answers completed, needsUserApproval, or failed with the reason.
// Blocks its thread.
using TunnelServiceSwitch = std::function<SystemExtensionOutcome(bool enabled)>;

// ZarvoTunnel's systemd socket unit (TunnelServiceProtocol::socketUnit): `registration` reads its state,
// and enabled counts once the service also answers on its socket; `switchService` changes it.
class SystemdTunnelServiceRequest final : public SystemExtensionRequest
{
public:
    SystemdTunnelServiceRequest(std::unique_ptr<HelperRegistration> registration, TunnelServiceSwitch switchService,
        TunnelProviderManager service);

    SystemExtensionOutcome activate() override;
    SystemExtensionOutcome deactivate() override;
    bool isActiveAndEnabled() const override;

private:
    std::unique_ptr<HelperRegistration> m_registration;
    TunnelServiceSwitch m_switch;
    TunnelProviderManager m_service;
};

} // namespace zarvo
