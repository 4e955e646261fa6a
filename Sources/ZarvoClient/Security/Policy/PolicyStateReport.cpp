#include "ZarvoClient/Security/Policy/PolicyStateReport.h"

#include "ZarvoClient/Core/AppConstants.h"
#include "ZarvoClient/Security/Policy/CompanyPolicy.h"
#include "ZarvoClient/Security/Policy/CompanyPolicyStatus.h"

namespace zarvo {

PolicyStateReport::PolicyStateReport(CompanyPolicy& policy)
    : m_policy(policy)
{
}

OrderedJson PolicyStateReport::frame(const CompanyPolicyStatus& status, bool monitorRunning)
{
    // QMap walks its keys in ascending order.
    OrderedJson rules = OrderedJson::array();
    for (auto rule = status.rules.cbegin(); rule != status.rules.cend(); ++rule)
        rules.append(
            OrderedJson::object({ { QStringLiteral("id"), rule.key() }, { QStringLiteral("state"), rule.value() } }));
    return OrderedJson::object({
        { QStringLiteral("type"), "company_policy_state" },
        { QStringLiteral("platform"), "macos" },
        { QStringLiteral("managed"), status.managed },
        { QStringLiteral("version"), status.version >= 1 ? OrderedJson(status.version) : OrderedJson() },
        { QStringLiteral("rules"), rules },
        { QStringLiteral("allowlistCount"), status.allowlistCount },
        { QStringLiteral("blockingActive"), false },
        { QStringLiteral("kernelActive"), false },
        { QStringLiteral("reactiveContainment"), monitorRunning },
        { QStringLiteral("agent_version"), AppConstants::appVersion() },
    });
}

OrderedJson PolicyStateReport::frame() const
{
    std::function<bool()> probe;
    {
        std::lock_guard guard(m_probeLock);
        probe = m_protectionMonitorProbe;
    }
    return frame(m_policy.status(), probe && probe());
}

void PolicyStateReport::setProtectionMonitorProbe(std::function<bool()> probe)
{
    std::lock_guard guard(m_probeLock);
    m_protectionMonitorProbe = std::move(probe);
}

} // namespace zarvo
