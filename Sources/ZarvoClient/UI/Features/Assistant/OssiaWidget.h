#pragma once

#include "ZarvoClient/Core/OssiaConversation.h"
#include "ZarvoClient/Core/OssiaPolicyRecord.h"
#include "ZarvoClient/UI/Features/Assistant/AssistantServices.h"
#include "ZarvoClient/UI/Features/Assistant/OssiaMarkPose.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class QTimer;

namespace zarvo {

// What the widget finds kept when it opens.
struct OssiaKeptState
{
    OssiaPolicyRecord policy;
    QList<OssiaConversation> conversations;
    std::optional<OssiaPreferences> preferences;
};

// What the assistant widget reads and writes outside itself. A read answers on the GUI thread unless `receiver` is
// gone by then; a write goes behind. The chat's `done` may run on any thread.
struct OssiaWidgetServices
{
    template <typename T> using Read = std::function<void(QObject* receiver, std::function<void(T)> done)>;

    Read<OssiaPolicyRecord> storedPolicy;
    Read<OssiaKeptState> load;
    std::function<void(const QList<OssiaConversation>&, const QString& keeping)> saveConversations;
    std::function<void(const OssiaPreferences&)> writePreferences;
    std::function<void(const QList<OssiaMessage>&, const QString& connectionID, const QString& modelID,
        const OssiaPolicyRecord&, AssistantServices::ChatDone)>
        chat;
    // Discards the widget's window, and with it this state.
    std::function<void()> closeWindow;

    // The assistant's own services, which must outlive the widget.
    static OssiaWidgetServices real(AssistantServices& services, std::function<void()> closeWindow);
};

// The assistant widget's state and rules, apart from its screens: the stored policy, conversations and
// preferences, the disclosure, the model choice and one question at a time. GUI thread only.
class OssiaWidget final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OssiaWidget)

public:
    OssiaWidget(OssiaWidgetServices services, bool reduceMotion, QObject* parent = nullptr);
    ~OssiaWidget() override;

    // Fields.
    const OssiaPolicyRecord& policy() const { return m_policy; }
    const QList<OssiaConversation>& conversations() const { return m_conversations; }
    const std::optional<QString>& currentID() const { return m_currentID; }
    const OssiaPreferences& preferences() const { return m_preferences; }
    const QString& draft() const { return m_draft; }
    bool busy() const { return m_busy; }
    const QString& errorText() const { return m_errorText; }
    bool panelOpen() const { return m_panelOpen; }
    int thinkingWord() const { return m_thinkingWord; }
    bool loaded() const { return m_loaded; }
    bool reduceMotion() const { return m_reduceMotion; }
    std::optional<qsizetype> revealed() const { return m_revealed; }
    bool ossiaEnabled() const { return m_ossiaEnabled; }

    // Derived values.
    bool hasAccepted() const;
    OssiaState ossiaState() const;
    std::optional<QString> blockedReason() const;
    QString selectedLabel() const;
    QString activeID() const;
    QList<OssiaMessage> messages() const;
    bool sendEnabled() const;
    // The part of the message to draw now: the answer being typed out grows, every other is whole.
    QString visibleText(const OssiaMessage& message) const;

    // The view-model's flag; the turned-off sentence until the first policy event says otherwise.
    void setOssiaEnabled(bool enabled);

    // Once per widget: the stored policy, conversations and preferences; loaded() once they are read.
    void load();
    void reloadPolicy();
    void accept();
    void withdraw();
    // "No thanks": nothing is stored.
    void decline();
    void newConversation();
    void pick(const QString& conversationID);
    void remove(const QString& conversationID);
    void removeAll();
    void setPanelOpen(bool open);
    void seedModelChoice();
    void pickModel(const OssiaModelChoice& option);
    void setDraft(const QString& draft);
    // Takes the draft as a question; the answer goes to the conversation it was asked in.
    void send();
    // One tick of the shared thinking timer.
    void tickThinking();

    // The preferences the seeding rule gives: the stored pair while offered, else the defaults, else the
    // first option, each id on its own.
    static OssiaPreferences seeded(const OssiaPreferences& preferences, const OssiaPolicyRecord& policy);

signals:
    // Any field changed.
    void changed();
    // A message was added to the shown conversation, or a question started waiting.
    void scrollToMessage();
    void scrollToThinking();

private:
    void loadedState(OssiaKeptState kept);
    void replied(const QString& conversationID, const OssiaReply& reply);
    // Adds the message to the conversation and saves; false when that conversation is gone.
    bool append(const QString& conversationID, const OssiaMessage& message);
    void typeOut(const OssiaMessage& answer);
    void revealNext();
    void save();
    void savePreferences();

    OssiaWidgetServices m_services;
    const bool m_reduceMotion;

    OssiaPolicyRecord m_policy = OssiaPolicyRecord::disabled();
    QList<OssiaConversation> m_conversations;
    std::optional<QString> m_currentID;
    OssiaPreferences m_preferences;
    QString m_draft;
    bool m_busy = false;
    QString m_errorText;
    bool m_panelOpen = false;
    int m_thinkingWord = 0;
    bool m_loadAsked = false;
    bool m_loaded = false;
    std::optional<qsizetype> m_revealed;
    bool m_ossiaEnabled = false;

    QUuid m_revealing;
    QList<qsizetype> m_steps;
    QTimer* m_typeTimer;
};

} // namespace zarvo
