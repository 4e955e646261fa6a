#include "ZarvoClient/Core/NotificationRecord.h"

#include "ZarvoFoundation/OrderedJson.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace zarvo {

QByteArray NotificationRecord::toJsonLine() const
{
    return OrderedJson::object(
        { { QStringLiteral("id"), id }, { QStringLiteral("notification_type"), severityWord(severity) },
            { QStringLiteral("message"), message }, { QStringLiteral("date"), date } })
        .toJson();
}

std::optional<NotificationRecord> NotificationRecord::fromJson(QByteArrayView json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue id = object.value(QLatin1String("id"));
    const QJsonValue type = object.value(QLatin1String("notification_type"));
    const QJsonValue message = object.value(QLatin1String("message"));
    const QJsonValue date = object.value(QLatin1String("date"));
    // toInteger falls back to its argument for fractions and out-of-range numbers; two fallbacks tell them apart.
    if (!id.isDouble() || id.toInteger(0) != id.toInteger(1))
        return std::nullopt;
    if (!type.isString() || !message.isString() || !date.isString())
        return std::nullopt;
    // A word this client never writes (an edit by hand, another version) is shown as information.
    const Severity severity = severityFromWord(type.toString()).value_or(Severity::info);
    return NotificationRecord { id.toInteger(), severity, message.toString(), date.toString() };
}

} // namespace zarvo
