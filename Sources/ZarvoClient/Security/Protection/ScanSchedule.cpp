#include "ZarvoClient/Security/Protection/ScanSchedule.h"

#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Security/Protection/EndpointSecurity.h"
#include "ZarvoClient/Security/Protection/PCScan.h"
#include "ZarvoFoundation/Clock.h"
#include "ZarvoFoundation/Files.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace zarvo {

namespace {

std::optional<QJsonObject> readObject()
{
    const auto bytes = Files::readBytes(ScanSchedule::file(), 1 << 20);
    if (!bytes)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    return document.isObject() ? std::optional(document.object()) : std::nullopt;
}

} // namespace

void ScanScheduleTimer::fire(PCScan& scan)
{
    const ScanSchedule schedule = ScanSchedule::load();
    if (!schedule.armed()) {
        Log::client(QStringLiteral("Scheduled scan skipped: the schedule is now disabled"));
        return;
    }
    if (const auto started = scan.start(schedule.mode); !started) {
        Log::client(QStringLiteral("Scheduled scan not started: ") + started.error().description());
        return;
    }
    QJsonObject object = readObject().value_or(QJsonObject());
    object.insert(QStringLiteral("lastRunAt"), Clock::nowUTCText());
    Files::writeBytes(QJsonDocument(object).toJson(QJsonDocument::Compact), ScanSchedule::file());
}

QString ScanSchedule::file()
{
    return EndpointSecurity::edrDirectory() + QStringLiteral("/scan_schedule.json");
}

ScanSchedule ScanSchedule::load()
{
    const std::optional<QJsonObject> object = readObject();
    if (!object || !object->value("enabled").isBool() || !object->value("intervalHours").isDouble()
        || !object->value("mode").isString() || !object->value("lastRunAt").isString())
        return {};
    return { object->value("enabled").toBool(), object->value("intervalHours").toInteger(),
        object->value("mode").toString(), object->value("lastRunAt").toString() };
}

ScanScheduleTimer::ScanScheduleTimer(PCScan& scan, const ScanSchedule& schedule, std::chrono::milliseconds hour)
    : m_scan(scan)
{
    if (!schedule.armed())
        return;
    arm(hour * schedule.intervalHours);
    m_loop.start(QStringLiteral("scan schedule"));
}

ScanScheduleTimer::~ScanScheduleTimer()
{
    m_loop.stop();
}

void ScanScheduleTimer::arm(std::chrono::steady_clock::duration interval)
{
    m_loop.setTimer(PollLoop::Clock::now() + interval, [this, interval] {
        // Events that fell due during a long scan come as one, as the next is planned from now.
        arm(interval);
        // On the scan's queue, which the scan outlives.
        m_scan.queue().async([&scan = m_scan] { fire(scan); });
    });
}

} // namespace zarvo
