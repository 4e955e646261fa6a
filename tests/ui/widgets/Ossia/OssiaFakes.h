#pragma once

#include "ZarvoClient/UI/Features/Assistant/OssiaWidget.h"

#include <QList>

#include <memory>

namespace zarvo::test {

// The widget's outside world, recorded: what it stored and what it asked, with each question's answer
// given by the test.
struct FakeAssistant
{
    struct Question
    {
        QList<OssiaMessage> messages;
        QString connectionID;
        QString modelID;
        AssistantServices::ChatDone done;
    };
    struct Save
    {
        QList<OssiaConversation> conversations;
        QString keeping;
    };

    OssiaPolicyRecord policy;
    QList<OssiaConversation> stored { { QStringLiteral("cSTORED000001"), {} } };
    std::optional<OssiaPreferences> preferences;
    QList<Save> saves;
    QList<OssiaPreferences> preferenceWrites;
    QList<Question> questions;
    int closes = 0;

    // Reads answer at once; the real services' queue is the end-to-end test's.
    OssiaWidgetServices services()
    {
        return {
            [this](QObject*, std::function<void(OssiaPolicyRecord)> done) { done(policy); },
            [this](QObject*, std::function<void(OssiaKeptState)> done) {
                done({ policy, stored, preferences });
            },
            [this](const QList<OssiaConversation>& conversations, const QString& keeping) {
                saves.append({ conversations, keeping });
            },
            [this](const OssiaPreferences& written) { preferenceWrites.append(written); },
            [this](const QList<OssiaMessage>& messages, const QString& connectionID, const QString& modelID,
                const OssiaPolicyRecord&, AssistantServices::ChatDone done) {
                questions.append({ messages, connectionID, modelID, std::move(done) });
            },
            [this] { ++closes; },
        };
    }
};

// An enabled policy offering "Work · Fast" and "Work · Deep", whose disclosure identity is "conn-1".
inline OssiaPolicyRecord offeringPolicy()
{
    OssiaPolicyRecord policy;
    policy.enabled = true;
    policy.connections = QList<OssiaConnection> { { QStringLiteral("conn-1"), QStringLiteral("Work"),
        { { QStringLiteral("fast"), QStringLiteral("Fast") }, { QStringLiteral("deep"), QStringLiteral("Deep") } } } };
    policy.defaultConnectionID = QStringLiteral("conn-1");
    policy.ossiaVersion = QStringLiteral("1.3.0");
    return policy;
}

} // namespace zarvo::test
