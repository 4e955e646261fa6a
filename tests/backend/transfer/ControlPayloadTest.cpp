/*
 * Checks how control words are recognised in a payload and how the control object is found inside
 * nested messages. A word is normalised and matched exactly; the search walks nested objects and
 * JSON text, within a depth and a size limit, and carries an outer sender down to the object it
 * finds. A differing inner sender is reported as a conflict instead of a result.
 */
#include "ZarvoClient/Backend/Transfer/ControlPayload.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace zarvo;

namespace {

QString jsonText(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Wraps the object in data keys from the inside out: depth 2 gives data holding data holding
// inner, and depth 0 returns inner unchanged.
QJsonObject nested(int depth, const QJsonObject& inner)
{
    QJsonObject value = inner;
    for (int i = 0; i < depth; ++i)
        value = QJsonObject { { "data", value } };
    return value;
}

} // namespace

TEST(ControlPayloadTest, ControlWordsAreTrimmedUpperCasedAndExact)
{
    // Exact means no prefix match and no repair: ABORTED is not ABORT, and spaces do not stand in
    // for the underscores of READY_TO_RECEIVE.
    const struct
    {
        QJsonValue payload;
        std::optional<QString> word;
    } cases[] = {
        { "QKD_PROMPT", "QKD_PROMPT" },
        { " ready_to_receive\n", "READY_TO_RECEIVE" },
        { "status: queued", "STATUS: QUEUED" },
        { "QKD_RESPONSE: Y", "QKD_RESPONSE: Y" },
        { "QKD_RESPONSE: YES", "QKD_RESPONSE: YES" },
        { "QKD_RESPONSE", "QKD_RESPONSE" },
        { "abort", "ABORT" },
        { "ABORTED", std::nullopt },
        { "READY TO RECEIVE", std::nullopt },
        { "", std::nullopt },
        { 1, std::nullopt },
        { QJsonObject { { "payload", "ABORT" } }, std::nullopt },
    };
    for (const auto& each : cases) {
        // A JSON document holds an object or an array at its top, so a bare string or number has
        // to be put in an array before it can be printed.
        SCOPED_TRACE(QJsonDocument(QJsonArray { each.payload }).toJson().toStdString());
        EXPECT_EQ(ControlPayload::controlWord(each.payload), each.word);
    }
}

TEST(ControlPayloadTest, SearchFindsTheFirstControlObjectAndItsSender)
{
    const QJsonObject abortWithoutSender { { "payload", "ABORT" } };
    // None of these cases may raise a conflict. AB-12 and ab12 count as one sender, and the inner
    // spelling is kept. The depth limit lies between 31 and 32 wrappers around the control object.
    const struct
    {
        const char* name;
        QJsonObject message;
        std::optional<QJsonObject> control;
    } cases[] = {
        { "at the top", { { "payload", "QKD_PROMPT" }, { "from", "a" } },
            QJsonObject { { "payload", "QKD_PROMPT" }, { "from", "a" } } },
        { "in JSON text under data, sender inherited",
            { { "from", "x" }, { "data", jsonText({ { "message", abortWithoutSender } }) } },
            QJsonObject { { "payload", "ABORT" }, { "from", "x" } } },
        { "no sender anywhere", { { "message", abortWithoutSender } }, abortWithoutSender },
        { "data before payload before message",
            { { "message", QJsonObject { { "payload", "ABORT" } } },
                { "payload", QJsonObject { { "payload", "READY_TO_RECEIVE" } } },
                { "data", QJsonObject { { "payload", "STATUS: QUEUED" } } } },
            QJsonObject { { "payload", "STATUS: QUEUED" } } },
        { "a later key when an earlier one holds none",
            { { "data", QJsonObject { { "payload", "hello" } } }, { "message", abortWithoutSender } },
            abortWithoutSender },
        { "a sender that is no string stays as it is", { { "payload", "ABORT" }, { "from", 7 } },
            QJsonObject { { "payload", "ABORT" }, { "from", 7 } } },
        { "the same sender in another form",
            { { "from", "AB-12" }, { "data", QJsonObject { { "payload", "ABORT" }, { "from", "ab12" } } } },
            QJsonObject { { "payload", "ABORT" }, { "from", "ab12" } } },
        { "other keys are not searched", { { "body", QJsonObject { { "payload", "ABORT" } } } }, std::nullopt },
        { "text that is not JSON", { { "data", "ABORT" } }, std::nullopt },
        { "31 levels deep", nested(31, abortWithoutSender), abortWithoutSender },
        { "32 levels deep", nested(32, abortWithoutSender), std::nullopt },
        { "JSON text over 1 MiB",
            { { "data", jsonText({ { "payload", "ABORT" }, { "pad", QString(1024 * 1024, 'x') } }) } }, std::nullopt },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const ControlPayload::Search found = findControlPayload(each.message);
        EXPECT_FALSE(found.senderConflict);
        EXPECT_EQ(found.control, each.control);
    }
}

TEST(ControlPayloadTest, AnInnerSenderOtherThanTheOuterOneIsAConflict)
{
    // The inner sender sits two layers down, inside JSON text, so the outer one has to be
    // remembered through both the parsing and the message key.
    const QJsonObject forged { { "from", "alice" },
        { "data", jsonText({ { "message", QJsonObject { { "payload", "ABORT" }, { "from", "mallory" } } } }) } };
    const ControlPayload::Search found = findControlPayload(forged);
    EXPECT_TRUE(found.senderConflict);
    EXPECT_FALSE(found.control);
}
