#include "ZarvoClient/Security/Protection/DetectionStats.h"

#include "ZarvoFoundation/OrderedJson.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace zarvo {

std::optional<DetectionStats> DetectionStats::decode(const QByteArray& json)
{
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    const QJsonValue total = object.value(QLatin1String("total"));
    const QJsonValue since = object.value(QLatin1String("since"));
    const QJsonValue categories = object.value(QLatin1String("categories"));
    if (!total.isDouble() || !since.isString() || !categories.isObject())
        return std::nullopt;
    DetectionStats stats { total.toInteger(), since.toString(), {} };
    const QJsonObject counts = categories.toObject();
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        if (!it.value().isDouble())
            return std::nullopt;
        stats.categories.insert(it.key(), it.value().toInteger());
    }
    return stats;
}

QByteArray DetectionStats::encode() const
{
    OrderedJson counts = OrderedJson::object();
    for (auto it = categories.constBegin(); it != categories.constEnd(); ++it)
        counts.insert(it.key(), it.value());
    return OrderedJson::object({ { QStringLiteral("total"), total }, { QStringLiteral("since"), since },
                                   { QStringLiteral("categories"), counts } })
        .toJson();
}

} // namespace zarvo
