#include "ZarvoTunnelKit/TunnelStatistics.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace zarvo {

namespace {

// JSON numbers arrive as doubles: only whole, non-negative ones are counters.
quint64 counter(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    if (number < 0 || std::floor(number) != number || number >= 18446744073709551616.0)
        return 0;
    return static_cast<quint64>(number);
}

} // namespace

QByteArray TunnelStatistics::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("bytesIn"), static_cast<qint64>(bytesIn));
    object.insert(QStringLiteral("bytesOut"), static_cast<qint64>(bytesOut));
    object.insert(QStringLiteral("packetsIn"), static_cast<qint64>(packetsIn));
    object.insert(QStringLiteral("packetsOut"), static_cast<qint64>(packetsOut));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

TunnelStatistics TunnelStatistics::fromJson(const QByteArray& json)
{
    if (json.size() > maxJsonBytes)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return {};
    const QJsonObject object = document.object();
    TunnelStatistics statistics;
    statistics.bytesIn = counter(object, QStringLiteral("bytesIn"));
    statistics.bytesOut = counter(object, QStringLiteral("bytesOut"));
    statistics.packetsIn = counter(object, QStringLiteral("packetsIn"));
    statistics.packetsOut = counter(object, QStringLiteral("packetsOut"));
    return statistics;
}

} // namespace zarvo
