#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The control words of a transfer conversation between two users, and the search for the object carrying one.
namespace zarvo::ControlPayload {

inline constexpr auto prompt = "QKD_PROMPT";
inline constexpr auto queued = "STATUS: QUEUED";
inline constexpr auto responsePrefix = "QKD_RESPONSE";
inline constexpr auto readyToReceive = "READY_TO_RECEIVE";
inline constexpr auto abort = "ABORT";

// Deeper nesting or longer embedded JSON text than this is not searched: no peer needs it.
inline constexpr int maxDepth = 32;
inline constexpr qsizetype maxTextBytes = 1024 * 1024;

// The payload trimmed of white space and line breaks and upper-cased.
QString word(const QString& payload);
// The word, when the value is a string holding a control word.
std::optional<QString> controlWord(const QJsonValue& payload);

struct Search
{
    // The first control object in depth-first order over "data", "payload" and "message", with "from"
    // filled in from the nearest enclosing "from" when it has none.
    std::optional<QJsonObject> control;
    // An enclosing object named a sender other than the one an inner object claims: the message is forged.
    bool senderConflict = false;
};
} // namespace zarvo::ControlPayload

namespace zarvo {

ControlPayload::Search findControlPayload(
    const QJsonValue& value, const std::optional<QString>& inheritedFrom = std::nullopt);

} // namespace zarvo
