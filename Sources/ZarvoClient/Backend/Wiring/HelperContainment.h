#pragma once

#include "ZarvoClient/Security/Protection/ProcessContainment.h"

namespace zarvo {

class HelperClient;

// Containment as the privileged helper does it: the start time goes along, so a reused pid is left alone.
class HelperContainment final : public ProcessContainment
{
public:
    explicit HelperContainment(HelperClient& helper);
    std::expected<QString, QString> contain(
        std::int32_t pid, const QString& action, std::optional<qint64> startTime) override;

private:
    HelperClient& m_helper;
};

} // namespace zarvo
