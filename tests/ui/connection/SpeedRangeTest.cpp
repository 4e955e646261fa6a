/*
 * Checks which tail of a sample list a chart range keeps, and the ranges' labels and lengths. The
 * window is measured back from the newest sample's timestamp, not from the present time, and a
 * sample exactly on its edge is kept.
 */
#include "ZarvoClient/UI/Features/Connection/Chart/SpeedRange.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// Sample i is stamped stepMs * i, so the newest lies at stepMs * (count - 1).
QList<TrafficSample> samplesEvery(qint64 stepMs, int count)
{
    QList<TrafficSample> samples;
    for (int index = 0; index < count; ++index)
        samples.append({ QUuid::createUuid(), stepMs * index, double(index), double(2 * index), 0, 0 });
    return samples;
}

TEST(SpeedRangeTest, visibleSamplesCountBackFromTheNewestSample)
{
    // For example, 91 samples end at 90'000; less 60'000 that starts the window at 30'000, and
    // both ends count, giving 61. With 50 s gaps the newest is 150'000 and the edge 90'000, which
    // keeps 100'000 and 150'000.
    const struct
    {
        const char* name;
        QList<TrafficSample> samples;
        SpeedRange range;
        qsizetype count;
        qint64 firstMs;
    } cases[] = {
        { "91 seconds, last minute", samplesEvery(1000, 91), SpeedRange::lastMinute, 61, 30'000 },
        { "91 seconds, last 10m", samplesEvery(1000, 91), SpeedRange::last10, 91, 0 },
        { "an hour, last hour", samplesEvery(1000, 3600), SpeedRange::lastHour, 3600, 0 },
        { "an hour, last 30m", samplesEvery(1000, 3600), SpeedRange::last30, 1801, 1'799'000 },
        { "one sample", samplesEvery(1000, 1), SpeedRange::lastMinute, 1, 0 },
        { "none", {}, SpeedRange::lastHour, 0, 0 },
        { "gaps keep the newest window", samplesEvery(50'000, 4), SpeedRange::lastMinute, 2, 100'000 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<TrafficSample> visible = visibleSamples(c.samples, c.range);
        ASSERT_EQ(visible.size(), c.count);
        // QList's first() and last() need a non-empty list.
        if (!visible.isEmpty()) {
            EXPECT_EQ(visible.first().timestampMs, c.firstMs);
            EXPECT_EQ(visible.last(), c.samples.last());
        }
    }
}

TEST(SpeedRangeTest, labelsAndWindowsInPickerOrder)
{
    QStringList labels;
    QList<qint64> windows;
    for (const SpeedRange range : allSpeedRanges) {
        labels.append(speedRangeLabel(range));
        windows.append(speedRangeWindowMs(range));
    }
    EXPECT_EQ(labels, (QStringList { "Last minute", "Last 10m", "Last 30m", "Last hour" }));
    EXPECT_EQ(windows, (QList<qint64> { 60'000, 600'000, 1'800'000, 3'600'000 }));
}

} // namespace
} // namespace zarvo
