#pragma once

#include "ZarvoClient/Backend/Management/ChannelNeighbours.h"

namespace zarvo {

class OssiaCapabilities;
template <typename Service> class OnFirstUse;
class OssiaPolicy;

// The management channel's assistant frames, handed to the policy and the capabilities; these are made with the
// first tool call, as most accounts never get one.
class AssistantFrameHandler final : public AssistantFrames
{
public:
    AssistantFrameHandler(OssiaPolicy& policy, OnFirstUse<OssiaCapabilities>& capabilities);
    void applyPolicy(const QJsonObject& frame, const QString& company, const QString& email) override;
    void handleToolCall(const QJsonObject& frame, Reply reply) override;

private:
    OssiaPolicy& m_policy;
    OnFirstUse<OssiaCapabilities>& m_capabilities;
};

} // namespace zarvo
