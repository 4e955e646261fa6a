/*
 * Searches a JSON value for the object whose "payload" is a control word, unwrapping JSON text
 * embedded in strings on the way. findControlPayload() starts search() at depth 0; each nested
 * value and each parsed string costs one level, and the nearest sender seen is handed down. The
 * search ends at the first control object or at the first sender that contradicts an enclosing
 * one.
 */
#include "ZarvoClient/Backend/Transfer/ControlPayload.h"

#include "ZarvoClient/Backend/Transfer/TransportID.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace zarvo::ControlPayload {

namespace {

Search search(const QJsonValue& value, const std::optional<QString>& inheritedFrom, int depth)
{
    if (depth >= maxDepth)
        return {};
    if (value.isString()) {
        const QString text = value.toString();
        // UTF-8 takes at least one byte per UTF-16 unit, so text too long here is refused before
        // it is converted.
        if (text.size() > maxTextBytes)
            return {};
        const QByteArray bytes = text.toUtf8();
        if (bytes.size() > maxTextBytes)
            return {};
        QJsonParseError error;
        const QJsonDocument parsed = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError)
            return {};
        // A parsed array ends one level down with nothing found: only strings and objects are
        // searched.
        return search(
            parsed.isObject() ? QJsonValue(parsed.object()) : QJsonValue(parsed.array()), inheritedFrom, depth + 1);
    }
    if (!value.isObject())
        return {};

    const QJsonObject object = value.toObject();
    std::optional<QString> from = inheritedFrom;
    const QJsonValue ownFrom = object.value(QLatin1String("from"));
    if (ownFrom.isString()) {
        // Checked before the payload, so a conflict stops the search even at an object without a
        // control word.
        if (inheritedFrom && normalisedTransportID(*inheritedFrom) != normalisedTransportID(ownFrom.toString()))
            return { std::nullopt, true };
        from = ownFrom.toString();
    }
    if (controlWord(object.value(QLatin1String("payload")))) {
        if (object.contains(QLatin1String("from")) || !from)
            return { object, false };
        QJsonObject withSender = object;
        withSender.insert(QLatin1String("from"), *from);
        return { withSender, false };
    }
    for (const char* key : { "data", "payload", "message" }) {
        const QJsonValue inner = object.value(QLatin1String(key));
        if (inner.isUndefined())
            continue;
        Search found = search(inner, from, depth + 1);
        if (found.control || found.senderConflict)
            return found;
    }
    return {};
}

} // namespace

QString word(const QString& payload)
{
    return payload.trimmed().toUpper();
}

std::optional<QString> controlWord(const QJsonValue& payload)
{
    if (!payload.isString())
        return std::nullopt;
    const QString candidate = word(payload.toString());
    for (const char* known : { prompt, queued, readyToReceive, abort }) {
        if (candidate == QLatin1String(known))
            return candidate;
    }
    // What follows the prefix is kept: "qkd_response: yes" gives "QKD_RESPONSE: YES".
    if (candidate.startsWith(QLatin1String(responsePrefix)))
        return candidate;
    return std::nullopt;
}

} // namespace zarvo::ControlPayload

namespace zarvo {

ControlPayload::Search findControlPayload(const QJsonValue& value, const std::optional<QString>& inheritedFrom)
{
    return ControlPayload::search(value, inheritedFrom, 0);
}

} // namespace zarvo
