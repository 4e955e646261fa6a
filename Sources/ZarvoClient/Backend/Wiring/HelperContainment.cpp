#include "ZarvoClient/Backend/Wiring/HelperContainment.h"

#include "ZarvoClient/Backend/HelperClient/HelperClient.h"

namespace zarvo {

HelperContainment::HelperContainment(HelperClient& helper)
    : m_helper(helper)
{
}

std::expected<QString, QString> HelperContainment::contain(
    std::int32_t pid, const QString& action, std::optional<qint64> startTime)
{
    auto reply = m_helper.containProcess(pid, action, startTime);
    if (!reply)
        return std::unexpected(reply.error().description());
    return *reply;
}

} // namespace zarvo
