/*
 * Switches the tunnel service on and off through a SystemExtensionRequest and turns each outcome
 * into a Result, logging the failures. activate() and deactivate() both go through submit(), which
 * lets one request run at a time: m_pending holds the shared future that later callers wait on.
 * The request itself runs with m_lock released, so others can join it meanwhile.
 * isActiveAndEnabled() does not go through submit() and asks the request object directly, even
 * while a request is pending.
 */
#include "ZarvoClient/Backend/Connection/SystemExtensionInstaller.h"
#include "ZarvoFoundation/InstalledInstance.h"

#include "ZarvoClient/Core/ConnectError.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoPlatform/HelperRegistration.h"
#include "ZarvoPlatform/TunnelProviderManager.h"
#include "ZarvoTunnelKit/TunnelServiceProtocol.h"

namespace zarvo {

namespace {

// Success comes from `completed` alone. A missing approval carries an empty reason; the other
// failures keep the outcome's own. `failed` leaves the switch for the code below it, which also
// takes a kind that matches no case.
SystemExtensionInstaller::Result resultOf(const SystemExtensionOutcome& outcome)
{
    using Code = SystemExtensionInstaller::InstallError::Code;
    switch (outcome.kind) {
    case SystemExtensionOutcome::Kind::completed:
        return {};
    case SystemExtensionOutcome::Kind::needsUserApproval:
        Log::client(QStringLiteral("No administrator allowed switching the tunnel service on."));
        return std::unexpected(SystemExtensionInstaller::InstallError { Code::needsUserApproval, {} });
    case SystemExtensionOutcome::Kind::notInstalled:
        Log::error(QStringLiteral("System extension request failed: ") + outcome.reason);
        return std::unexpected(SystemExtensionInstaller::InstallError { Code::notInstalled, outcome.reason });
    case SystemExtensionOutcome::Kind::failed:
        break;
    }
    Log::error(QStringLiteral("System extension request failed: ") + outcome.reason);
    return std::unexpected(SystemExtensionInstaller::InstallError { Code::failed, outcome.reason });
}

} // namespace

SystemExtensionInstaller& SystemExtensionInstaller::shared()
{
    return InstalledInstance<SystemExtensionInstaller>::get();
}

std::unique_ptr<SystemExtensionInstaller> SystemExtensionInstaller::forInstalledService(
    TunnelServiceSwitch switchService, TunnelProviderManager service)
{
#ifdef ZARVO_RELEASE_BUILD
    constexpr bool developmentBuild = false;
#else
    constexpr bool developmentBuild = true;
#endif
    return std::make_unique<SystemExtensionInstaller>(
        std::make_unique<SystemdTunnelServiceRequest>(
            std::make_unique<SystemdHelperRegistration>(QLatin1String(TunnelServiceProtocol::socketUnit)),
            std::move(switchService), std::move(service)),
        developmentBuild);
}

SystemExtensionInstaller::SystemExtensionInstaller(
    std::unique_ptr<SystemExtensionRequest> request, bool developmentBuild)
    : m_request(std::move(request))
    , m_developmentBuild(developmentBuild)
{
}

SystemExtensionInstaller::Result SystemExtensionInstaller::submit(
    const std::function<SystemExtensionOutcome()>& request, bool logJoin, bool& joined)
{
    std::promise<Result> promise;
    {
        std::unique_lock guard(m_lock);
        if (m_pending) {
            joined = true;
            if (logJoin)
                Log::client(QStringLiteral("System extension activation already in flight; awaiting the same request"));
            // Copied under the lock, because the running caller resets m_pending when its request
            // ends. The lock must be released before get(): that caller needs it to reset
            // m_pending before it sets the value, so waiting with it held would deadlock.
            const std::shared_future<Result> pending = *m_pending;
            guard.unlock();
            return pending.get();
        }
        m_pending = promise.get_future().share();
    }
    joined = false;
    const Result result = resultOf(request());
    {
        // Cleared before the promise is set. A waiter woken by set_value() may submit again at
        // once, as deactivate() does, and would otherwise join the request that has just ended.
        std::lock_guard guard(m_lock);
        m_pending.reset();
    }
    promise.set_value(result);
    return result;
}

SystemExtensionInstaller::Result SystemExtensionInstaller::activate()
{
    bool joined = false;
    const Result result = submit([this] { return m_request->activate(); }, true, joined);
    if (!result || joined || isActiveAndEnabled())
        return result;
    return std::unexpected(
        InstallError { InstallError::Code::failed, QStringLiteral("it was switched on but does not answer") });
}

SystemExtensionInstaller::Result SystemExtensionInstaller::deactivate()
{
    // A deactivation always makes its own request, after the one pending (if any) has ended.
    bool joined = false;
    // With an activation pending, the first pass waits for it and sets `joined`; the second pass
    // then runs the deactivation and overwrites the result.
    Result result;
    do
        result = submit([this] { return m_request->deactivate(); }, false, joined);
    while (joined);
    return result;
}

bool SystemExtensionInstaller::isActiveAndEnabled() const
{
    // Exactly "1" counts. A release build logs the setting and goes on to the real answer.
    if (qEnvironmentVariable("ZARVO_FORCE_EXTENSION_APPROVAL") == QLatin1String("1")) {
        if (m_developmentBuild) {
            Log::client(
                QStringLiteral("ZARVO_FORCE_EXTENSION_APPROVAL is set; reporting the extension as not approved"));
            return false;
        }
        Log::error(QStringLiteral("ZARVO_FORCE_EXTENSION_APPROVAL is ignored in a release build"));
    }
    return m_request->isActiveAndEnabled();
}

} // namespace zarvo
