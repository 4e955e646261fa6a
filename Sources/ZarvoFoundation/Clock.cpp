/*
 * Every reading goes through now(), which asks the replacement clock if one is set, else the
 * system.
 */
#include "ZarvoFoundation/Clock.h"

#include <mutex>

namespace zarvo::Clock {

namespace {
std::mutex mutex;
std::function<QDateTime()> override;
} // namespace

QDateTime now()
{
    std::lock_guard lock(mutex);
    // Called under the lock, so a replacement must not call these functions: the mutex is not
    // recursive.
    return override ? override() : QDateTime::currentDateTime();
}

qint64 nowMs()
{
    return now().toMSecsSinceEpoch();
}

QString nowUTCText()
{
    return now().toUTC().toString(Qt::ISODate);
}

void setForTesting(std::function<QDateTime()> clock)
{
    std::lock_guard lock(mutex);
    override = std::move(clock);
}

} // namespace zarvo::Clock
