#include "ZarvoClient/Backend/Assistant/AssistantFrameHandler.h"

#include "ZarvoClient/Backend/Assistant/OssiaCapabilities.h"
#include "ZarvoClient/Backend/Assistant/OssiaPolicy.h"

namespace zarvo {

AssistantFrameHandler::AssistantFrameHandler(OssiaPolicy& policy, OssiaCapabilities& capabilities)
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
    m_capabilities.handleToolCall(frame, reply);
}

} // namespace zarvo
