#pragma once

#include "ZarvoClient/Core/TunnelServiceInstallError.h"
#include "ZarvoPlatform/SystemExtensionRequest.h"

#include <QString>

#include <chrono>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

namespace zarvo {

// Makes sure the tunnel service is installed, enabled and answering before a tunnel starts, takes it
// down on request, and says whether it is up. One request at a time: callers that come while one is
// pending wait for it and share its outcome. Every call blocks its thread, within time limits.
class SystemExtensionInstaller final
{
public:
    using InstallError = TunnelServiceInstallError;
    using Result = std::expected<void, InstallError>;

    // The instance the composition root installed.
    static SystemExtensionInstaller& shared();
    // The installer of the tunnel service's systemd units, as this build knows them, switched on and off by
    // `switchService` (the privileged helper's); whether the service answers goes over `service`'s link.
    static std::unique_ptr<SystemExtensionInstaller> forInstalledService(
        TunnelServiceSwitch switchService, TunnelProviderManager service);
    // `developmentBuild` lets ZARVO_FORCE_EXTENSION_APPROVAL=1 report the service as not approved.
    SystemExtensionInstaller(std::unique_ptr<SystemExtensionRequest> request, bool developmentBuild);

    // After a completed request, one check that the service answers: the unit's socket listens once the switch has
    // answered, so the check waits for the service it starts rather than asking again.
    Result activate();
    Result deactivate();
    bool isActiveAndEnabled() const;

private:
    // Runs the request unless one is pending; then waits for that one. `joined` tells which happened.
    Result submit(const std::function<SystemExtensionOutcome()>& request, bool logJoin, bool& joined);

    std::unique_ptr<SystemExtensionRequest> m_request;
    bool m_developmentBuild;
    std::mutex m_lock; // guards m_pending
    std::optional<std::shared_future<Result>> m_pending;
};

} // namespace zarvo
