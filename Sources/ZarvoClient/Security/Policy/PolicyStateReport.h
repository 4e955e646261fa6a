#pragma once

#include "ZarvoFoundation/OrderedJson.h"

#include <functional>
#include <mutex>

namespace zarvo {

class CompanyPolicy;
struct CompanyPolicyStatus;

// The "company_policy_state" frame the management socket reports on connect and every minute: the policy in
// force and whether endpoint protection's file monitor runs. Callable from any thread.
class PolicyStateReport final
{
public:
    explicit PolicyStateReport(CompanyPolicy& policy);

    // Rules ordered by id, "version" null below 1.
    static OrderedJson frame(const CompanyPolicyStatus& status, bool monitorRunning);
    // The frame of the policy in force now.
    OrderedJson frame() const;

    // Endpoint protection tells whether its file-event monitor runs; without it the report says it does not.
    void setProtectionMonitorProbe(std::function<bool()> probe);

private:
    CompanyPolicy& m_policy;
    mutable std::mutex m_probeLock;
    std::function<bool()> m_protectionMonitorProbe;
};

} // namespace zarvo
