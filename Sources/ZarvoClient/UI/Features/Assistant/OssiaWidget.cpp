#include "ZarvoClient/UI/Features/Assistant/OssiaWidget.h"

#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/OssiaErrorText.h"
#include "ZarvoClient/UI/Features/Assistant/OssiaConversationRules.h"
#include "ZarvoClient/UI/Features/Assistant/OssiaDisclosure.h"
#include "ZarvoFoundation/OffMain.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace zarvo {

namespace Rules = OssiaConversationRules;

OssiaWidgetServices OssiaWidgetServices::real(AssistantServices& services, std::function<void()> closeWindow)
{
    return {
        [&services](QObject* receiver, std::function<void(OssiaPolicyRecord)> done) {
            offMain(
                receiver, services.storeQueue(), [&services] { return services.storedPolicy(); }, std::move(done));
        },
        [&services](QObject* receiver, std::function<void(OssiaKeptState)> done) {
            offMain(
                receiver, services.storeQueue(),
                [&services] {
                    return OssiaKeptState { services.storedPolicy(), services.loadConversations(),
                        services.readPreferences() };
                },
                std::move(done));
        },
        [&services](const QList<OssiaConversation>& conversations, const QString& keeping) {
            services.storeQueue().async(
                [&services, conversations, keeping] { services.saveConversations(conversations, keeping); });
        },
        [&services](const OssiaPreferences& preferences) {
            services.storeQueue().async([&services, preferences] { services.writePreferences(preferences); });
        },
        [&services](const QList<OssiaMessage>& messages, const QString& connectionID, const QString& modelID,
            const OssiaPolicyRecord& policy, AssistantServices::ChatDone done) {
            services.chat(messages, connectionID, modelID, policy, std::move(done));
        },
        std::move(closeWindow),
    };
}

OssiaWidget::OssiaWidget(OssiaWidgetServices services, bool reduceMotion, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_reduceMotion(reduceMotion)
    , m_typeTimer(new QTimer(this))
{
    m_typeTimer->setSingleShot(true);
    m_typeTimer->setInterval(Rules::typeOutPauseMs);
    connect(m_typeTimer, &QTimer::timeout, this, &OssiaWidget::revealNext);
}

OssiaWidget::~OssiaWidget() = default;

bool OssiaWidget::hasAccepted() const
{
    return m_preferences.acceptedDisclosureKey == OssiaDisclosure::key(m_policy.defaultConnectionID);
}

OssiaState OssiaWidget::ossiaState() const
{
    if (m_revealed)
        return OssiaState::writing;
    return m_busy ? OssiaState::thinking : OssiaState::idle;
}

std::optional<QString> OssiaWidget::blockedReason() const
{
    if (!m_ossiaEnabled)
        return QStringLiteral("OSSIA has been turned off for your account by your organisation.");
    if (m_policy.modelOptions().isEmpty())
        return QStringLiteral(
            "No models available right now — your conversations are still here. Connect to bring OSSIA back.");
    return std::nullopt;
}

QString OssiaWidget::selectedLabel() const
{
    for (const OssiaModelChoice& option : m_policy.modelOptions()) {
        if (option.connectionID == m_preferences.connectionID && option.modelID == m_preferences.modelID)
            return option.label;
    }
    return {};
}

QString OssiaWidget::activeID() const
{
    if (m_currentID)
        return *m_currentID;
    for (auto it = m_conversations.crbegin(); it != m_conversations.crend(); ++it) {
        if (!it->messages.isEmpty())
            return it->id;
    }
    return m_conversations.isEmpty() ? QString() : m_conversations.last().id;
}

QList<OssiaMessage> OssiaWidget::messages() const
{
    const QString active = activeID();
    for (const OssiaConversation& conversation : m_conversations) {
        if (conversation.id == active)
            return conversation.messages;
    }
    return {};
}

bool OssiaWidget::sendEnabled() const
{
    return Rules::sendEnabled(m_draft, m_busy, blockedReason().has_value());
}

QString OssiaWidget::visibleText(const OssiaMessage& message) const
{
    if (m_revealed && message.id == m_revealing)
        return Rules::graphemePrefix(message.content, *m_revealed);
    return message.content;
}

void OssiaWidget::setOssiaEnabled(bool enabled)
{
    if (m_ossiaEnabled == enabled)
        return;
    m_ossiaEnabled = enabled;
    emit changed();
}

void OssiaWidget::load()
{
    if (m_loadAsked)
        return;
    m_loadAsked = true;
    m_services.load(this, [this](OssiaKeptState kept) { loadedState(std::move(kept)); });
}

void OssiaWidget::loadedState(OssiaKeptState kept)
{
    m_policy = std::move(kept.policy);
    m_conversations = std::move(kept.conversations);
    m_preferences = kept.preferences.value_or(OssiaPreferences {});
    seedModelChoice();
    m_loaded = true;
    emit changed();
}

void OssiaWidget::reloadPolicy()
{
    m_services.storedPolicy(this, [this](OssiaPolicyRecord policy) {
        m_policy = std::move(policy);
        seedModelChoice();
        emit changed();
    });
}

void OssiaWidget::accept()
{
    m_preferences.acceptedDisclosureKey = OssiaDisclosure::key(m_policy.defaultConnectionID);
    savePreferences();
    emit changed();
}

void OssiaWidget::withdraw()
{
    m_preferences.acceptedDisclosureKey.clear();
    savePreferences();
    m_panelOpen = false;
    emit changed();
}

void OssiaWidget::decline()
{
    // The window goes later: the click that led here comes from one of its buttons.
    QTimer::singleShot(0, this, [close = m_services.closeWindow] { close(); });
}

void OssiaWidget::newConversation()
{
    const QString id = OssiaConversation::newID();
    m_conversations.append({ id, {} });
    m_currentID = id;
    m_panelOpen = false;
    save();
    emit changed();
}

void OssiaWidget::pick(const QString& conversationID)
{
    m_currentID = conversationID;
    m_panelOpen = false;
    emit changed();
}

void OssiaWidget::remove(const QString& conversationID)
{
    m_conversations.removeIf([&](const OssiaConversation& c) { return c.id == conversationID; });
    if (m_conversations.isEmpty())
        m_conversations.append({ OssiaConversation::newID(), {} });
    if (activeID() == conversationID)
        m_currentID = m_conversations.last().id;
    save();
    emit changed();
}

void OssiaWidget::removeAll()
{
    m_conversations = { { OssiaConversation::newID(), {} } };
    m_currentID = m_conversations.first().id;
    save();
    emit changed();
}

void OssiaWidget::setPanelOpen(bool open)
{
    if (m_panelOpen == open)
        return;
    m_panelOpen = open;
    emit changed();
}

OssiaPreferences OssiaWidget::seeded(const OssiaPreferences& preferences, const OssiaPolicyRecord& policy)
{
    const QList<OssiaModelChoice> options = policy.modelOptions();
    const bool offered = std::ranges::any_of(options, [&](const OssiaModelChoice& option) {
        return option.connectionID == preferences.connectionID && option.modelID == preferences.modelID;
    });
    if (offered)
        return preferences;
    OssiaPreferences result = preferences;
    result.connectionID
        = policy.defaultConnectionID.value_or(options.isEmpty() ? QString() : options.first().connectionID);
    result.modelID = policy.defaultModelID.value_or(options.isEmpty() ? QString() : options.first().modelID);
    return result;
}

void OssiaWidget::seedModelChoice()
{
    m_preferences = seeded(m_preferences, m_policy);
}

void OssiaWidget::pickModel(const OssiaModelChoice& option)
{
    m_preferences.connectionID = option.connectionID;
    m_preferences.modelID = option.modelID;
    savePreferences();
    m_panelOpen = false;
    emit changed();
}

void OssiaWidget::setDraft(const QString& draft)
{
    if (m_draft == draft)
        return;
    m_draft = draft;
    emit changed();
}

void OssiaWidget::send()
{
    const std::optional<QString> question = Rules::question(m_draft);
    if (!question || m_busy || blockedReason())
        return;
    if (m_conversations.isEmpty() || activeID().isEmpty()) {
        m_conversations.append({ OssiaConversation::newID(), {} });
        m_currentID = m_conversations.last().id;
    }
    const QString asked = activeID();
    m_draft.clear();
    m_errorText.clear();
    m_thinkingWord = 0;
    append(asked, { QStringLiteral("user"), *question });
    m_busy = true;
    emit changed();
    emit scrollToThinking();

    QPointer<OssiaWidget> self(this);
    m_services.chat(messages(), m_preferences.connectionID, m_preferences.modelID, m_policy,
        [self, asked](const OssiaReply& reply) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, asked, reply] {
                    if (self)
                        self->replied(asked, reply);
                },
                Qt::QueuedConnection);
        });
}

void OssiaWidget::replied(const QString& conversationID, const OssiaReply& reply)
{
    // An empty answer is a failed request: an empty bubble would be saved and shown as if it were one.
    const QString text = reply.text.value_or(QString());
    if (reply.errorCode || text.isEmpty()) {
        m_errorText = OssiaErrorText::describe(reply.errorCode.value_or(QStringLiteral("request_failed")));
        m_busy = false;
        emit changed();
        return;
    }
    const OssiaMessage answer { QStringLiteral("assistant"), text };
    if (!append(conversationID, answer)) {
        Log::client(QStringLiteral("OSSIA's answer was dropped: its conversation was deleted while it was asked."));
        m_busy = false;
        emit changed();
        return;
    }
    typeOut(answer);
}

bool OssiaWidget::append(const QString& conversationID, const OssiaMessage& message)
{
    const auto found = std::ranges::find(m_conversations, conversationID, &OssiaConversation::id);
    if (found == m_conversations.end())
        return false;
    found->messages.append(message);
    Rules::keepNewest(found->messages);
    save();
    if (conversationID == activeID())
        emit scrollToMessage();
    return true;
}

void OssiaWidget::typeOut(const OssiaMessage& answer)
{
    m_steps = Rules::typeOutSteps(answer.content, m_reduceMotion);
    if (m_steps.isEmpty()) {
        m_busy = false;
        emit changed();
        return;
    }
    m_revealing = answer.id;
    m_revealed = m_steps.takeFirst();
    emit changed();
    m_typeTimer->start();
}

void OssiaWidget::revealNext()
{
    if (m_steps.isEmpty()) {
        m_revealed.reset();
        m_revealing = {};
        m_busy = false;
    } else {
        m_revealed = m_steps.takeFirst();
        m_typeTimer->start();
    }
    emit changed();
}

void OssiaWidget::tickThinking()
{
    const int next = Rules::nextThinkingWord(m_thinkingWord, m_busy);
    if (next == m_thinkingWord)
        return;
    m_thinkingWord = next;
    emit changed();
}

void OssiaWidget::save()
{
    m_services.saveConversations(m_conversations, activeID());
}

void OssiaWidget::savePreferences()
{
    m_services.writePreferences(m_preferences);
}

} // namespace zarvo
