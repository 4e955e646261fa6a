#include "ZarvoClient/Backend/RegisteredServices.h"

#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoFoundation/Files.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace zarvo {

namespace {
// A schedule is a few dozen bytes; anything far larger is not one.
constexpr qint64 maxScheduleBytes = 64 * 1024;
} // namespace

FileScans::Schedule FileScans::Schedule::loadStored()
{
    const auto bytes
        = Files::readBytes(QDir(AppPaths::edr()).filePath(QStringLiteral("scan_schedule.json")), maxScheduleBytes);
    if (!bytes)
        return {};
    const QJsonDocument parsed = QJsonDocument::fromJson(*bytes);
    if (!parsed.isObject())
        return {};
    const QJsonObject object = parsed.object();
    const QJsonValue enabled = object.value(QLatin1String("enabled"));
    const QJsonValue intervalHours = object.value(QLatin1String("intervalHours"));
    const QJsonValue mode = object.value(QLatin1String("mode"));
    const QJsonValue lastRunAt = object.value(QLatin1String("lastRunAt"));
    if (!enabled.isBool() || !intervalHours.isDouble() || !mode.isString() || !lastRunAt.isString())
        return {};
    const double hours = intervalHours.toDouble();
    if (hours != static_cast<int>(hours))
        return {};
    return Schedule { enabled.toBool(), static_cast<int>(hours), mode.toString(), lastRunAt.toString() };
}

} // namespace zarvo
