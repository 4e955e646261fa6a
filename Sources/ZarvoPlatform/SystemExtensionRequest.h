#pragma once

#include "ZarvoPlatform/HelperRegistration.h"

#include <QString>

#include <memory>

namespace zarvo {

// How a request to the system about the tunnel service ended.
struct SystemExtensionOutcome
{
    enum class Kind {
        completed,
        needsUserApproval, // the user may not do this alone; an administrator has to allow it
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

// ZarvoTunnel's systemd socket unit, through the same registration the helper's unit uses: enabled
// counts once the service also answers on its socket; a disabled unit that the user may not enable
// needs approval.
class SystemdTunnelServiceRequest final : public SystemExtensionRequest
{
public:
    static constexpr auto socketUnit = "com.tessarivane.vpn.client.tunnel.socket";

    SystemdTunnelServiceRequest(std::unique_ptr<HelperRegistration> registration, QString socketPath);

    SystemExtensionOutcome activate() override;
    SystemExtensionOutcome deactivate() override;
    bool isActiveAndEnabled() const override;

private:
    std::unique_ptr<HelperRegistration> m_registration;
    QString m_socketPath;
};

} // namespace zarvo
