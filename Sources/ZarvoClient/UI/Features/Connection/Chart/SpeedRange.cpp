#include "ZarvoClient/UI/Features/Connection/Chart/SpeedRange.h"

namespace zarvo {

QString speedRangeLabel(SpeedRange range)
{
    switch (range) {
    case SpeedRange::lastMinute:
        return QStringLiteral("Last minute");
    case SpeedRange::last10:
        return QStringLiteral("Last 10m");
    case SpeedRange::last30:
        return QStringLiteral("Last 30m");
    case SpeedRange::lastHour:
        return QStringLiteral("Last hour");
    }
    return {};
}

qint64 speedRangeWindowMs(SpeedRange range)
{
    switch (range) {
    case SpeedRange::lastMinute:
        return 60'000;
    case SpeedRange::last10:
        return 600'000;
    case SpeedRange::last30:
        return 1'800'000;
    case SpeedRange::lastHour:
        return 3'600'000;
    }
    return 0;
}

QList<TrafficSample> visibleSamples(const QList<TrafficSample>& samples, SpeedRange range)
{
    if (samples.isEmpty())
        return {};
    const qint64 oldest = samples.last().timestampMs - speedRangeWindowMs(range);
    QList<TrafficSample> visible;
    for (const TrafficSample& sample : samples) {
        if (sample.timestampMs >= oldest)
            visible.append(sample);
    }
    return visible;
}

} // namespace zarvo
