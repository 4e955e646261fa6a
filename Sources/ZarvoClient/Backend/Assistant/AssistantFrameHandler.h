#pragma once

#include "ZarvoClient/Backend/Management/ChannelNeighbours.h"

namespace zarvo {

class OssiaCapabilities;
class OssiaPolicy;

// The management channel's assistant frames, handed to the policy and the capabilities.
class AssistantFrameHandler final : public AssistantFrames
{
public:
    AssistantFrameHandler(OssiaPolicy& policy, OssiaCapabilities& capabilities);
    void applyPolicy(const QJsonObject& frame, const QString& company, const QString& email) override;
    void handleToolCall(const QJsonObject& frame, Reply reply) override;

private:
    OssiaPolicy& m_policy;
    OssiaCapabilities& m_capabilities;
};

} // namespace zarvo
