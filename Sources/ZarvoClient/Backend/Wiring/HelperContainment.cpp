#include "ZarvoClient/Backend/Wiring/HelperContainment.h"

#include "ZarvoClient/Backend/HelperClient/HelperClient.h"

namespace zarvo {

HelperContainment::HelperContainment(HelperClient& helper)
    : m_helper(helper)
{
}

std::expected<QString, HelperError> HelperContainment::contain(
    std::int32_t pid, const QString& action, std::optional<qint64> startTime)
{
    return m_helper.containProcess(pid, action, startTime);
}

} // namespace zarvo
