#pragma once

#include "ZarvoClient/UI/Features/Assistant/AssistantServices.h"

namespace zarvo::test {

// The assistant's services for a test of something else: nothing kept, no conversation loaded, no answer.
class NoAssistantConversations : public AssistantServices
{
public:
    QList<OssiaConversation> loadConversations() override { return {}; }
    void saveConversations(const QList<OssiaConversation>&, const QString&) override { }
    std::optional<OssiaPreferences> readPreferences() override { return std::nullopt; }
    void writePreferences(const OssiaPreferences&) override { }
    void chat(const QList<OssiaMessage>&, const QString&, const QString&, const OssiaPolicyRecord&, ChatDone) override
    {
    }
    SerialQueue& storeQueue() override { return m_queue; }

private:
    SerialQueue m_queue { "NoAssistantConversations" };
};

} // namespace zarvo::test
