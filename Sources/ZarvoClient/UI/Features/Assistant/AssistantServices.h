#pragma once

#include "ZarvoClient/Core/OssiaConversation.h"
#include "ZarvoClient/Core/OssiaPolicyRecord.h"
#include "ZarvoClient/Core/OssiaReply.h"
#include "ZarvoFoundation/SerialQueue.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace zarvo {

// What the assistant's view-model and widget need outside the user interface.
class AssistantServices
{
public:
    using ChatDone = std::function<void(const OssiaReply&)>;

    virtual ~AssistantServices() = default;

    // The organisation's policy as last stored; on storeQueue().
    virtual OssiaPolicyRecord storedPolicy() = 0;
    // Blocking: the desktop's "enable animations" setting; none when the desktop has no such setting.
    virtual std::optional<bool> desktopAnimations() = 0;

    // The conversations and preferences kept on this computer; on storeQueue().
    virtual QList<OssiaConversation> loadConversations() = 0;
    virtual void saveConversations(const QList<OssiaConversation>& conversations, const QString& keeping) = 0;
    virtual std::optional<OssiaPreferences> readPreferences() = 0;
    virtual void writePreferences(const OssiaPreferences& preferences) = 0;
    // Asks the organisation's assistant; `done` runs once, on any thread.
    virtual void chat(const QList<OssiaMessage>& messages, const QString& connectionID, const QString& modelID,
        const OssiaPolicyRecord& policy, ChatDone done)
        = 0;
    // Where the widget reads and writes what is kept, off the GUI thread: one queue for every widget, so that a
    // widget opened after another's save reads it.
    virtual SerialQueue& storeQueue() = 0;
};

} // namespace zarvo
