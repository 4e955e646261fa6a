#pragma once

#include "ZarvoClient/UI/Features/Connection/TrafficSample.h"

#include <QList>
#include <QString>

#include <array>

namespace zarvo {

// The windows of the throughput chart, in the picker's order.
enum class SpeedRange { lastMinute, last10, last30, lastHour };

inline constexpr std::array<SpeedRange, 4> allSpeedRanges
    = { SpeedRange::lastMinute, SpeedRange::last10, SpeedRange::last30, SpeedRange::lastHour };

// The picker's label.
QString speedRangeLabel(SpeedRange range);
qint64 speedRangeWindowMs(SpeedRange range);

// The samples at most the window older than the newest one, in list order. Counted from the newest sample
// rather than from now, so the chart keeps the last data after the reports stop.
QList<TrafficSample> visibleSamples(const QList<TrafficSample>& samples, SpeedRange range);

} // namespace zarvo
