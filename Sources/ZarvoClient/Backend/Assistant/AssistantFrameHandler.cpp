#include "ZarvoClient/Backend/Assistant/AssistantFrameHandler.h"

#include "ZarvoClient/Backend/Assistant/OssiaCapabilities.h"
#include "ZarvoClient/Backend/Assistant/OssiaPolicy.h"
#include "ZarvoFoundation/OnFirstUse.h"

namespace zarvo {

AssistantFrameHandler::AssistantFrameHandler(OssiaPolicy& policy, OnFirstUse<OssiaCapabilities>& capabilities)
    : m_policy(policy)
    , m_capabilities(capabilities)
{
}

void AssistantFrameHandler::applyPolicy(const QJsonObject& frame, const QString& company, const QString& email)
{
    m_policy.apply(frame, company, email);
}

void AssistantFrameHandler::handleToolCall(const QJsonObject& frame, Reply reply)
{
    m_capabilities.get().handleToolCall(frame, reply);
}

} // namespace zarvo
