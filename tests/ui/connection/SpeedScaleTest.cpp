/*
 * Checks the marks on the speed chart's two axes. Rate marks climb from zero in equal round steps
 * to a top at or above the highest rate; time marks divide the span evenly, and their labels show
 * seconds only when needed to tell them apart.
 */
#include "ZarvoClient/UI/Features/Connection/Chart/SpeedScale.h"
#include "ZarvoClient/UI/Components/Format.h"

#include <gtest/gtest.h>

#include <limits>

namespace zarvo {
namespace {

TEST(SpeedScaleTest, rateMarksRunFromZeroToARoundTopInRoundSteps)
{
    // 2048 gets steps of 1000 and a top of 3000, and 3000 itself needs no further mark. Zero and
    // NaN fall back to a 0 to 8 scale, so the axis is never empty.
    const struct
    {
        const char* name;
        double highest;
        QList<double> values;
    } cases[] = {
        { "two kilobytes", 2048, { 0, 1000, 2000, 3000 } },
        { "four kilobytes", 4096, { 0, 1000, 2000, 3000, 4000, 5000 } },
        { "a top that is already round", 3000, { 0, 1000, 2000, 3000 } },
        { "just under a hundred", 95, { 0, 20, 40, 60, 80, 100 } },
        { "a megabyte", 1048576, { 0, 500000, 1000000, 1500000 } },
        { "nothing moved", 0, { 0, 2, 4, 6, 8 } },
        { "not a number", std::numeric_limits<double>::quiet_NaN(), { 0, 2, 4, 6, 8 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<SpeedMark> marks = rateMarks(c.highest);
        QList<double> values;
        for (const SpeedMark& mark : marks) {
            values.append(mark.value);
            EXPECT_EQ(mark.label, Format::rate(mark.value));
        }
        EXPECT_EQ(values, c.values);
    }
}

TEST(SpeedScaleTest, timeMarksSpreadEvenlyAndReadAsMinutes)
{
    const qint64 first = 1'765'000'040'000; // twenty seconds into a minute
    // 180'000 ms over the three gaps between four marks is 60'000 each.
    const QList<SpeedMark> marks = timeMarks(first, first + 180'000);
    ASSERT_EQ(marks.size(), 4);
    QStringList labels;
    for (int index = 0; index < marks.size(); ++index) {
        EXPECT_EQ(marks[index].value, double(first + 60'000 * index));
        labels.append(marks[index].label);
    }
    // A minute apart, so each reads differently; no seconds, so the first reads as its minute does.
    EXPECT_EQ(labels.removeDuplicates(), 0);
    // Moves the span back to the whole minute; the first label must not change.
    EXPECT_EQ(timeMarks(first - 20'000, first + 160'000).first().label, marks.first().label);
}

// The last minute's marks are 20 s apart: each still names its own time.
TEST(SpeedScaleTest, timeMarksUnderAMinuteApart_nameTheirSeconds)
{
    const qint64 first = 1'765'000'040'000;
    QStringList labels;
    // 60'000 / 3 puts marks at 20 s, 40 s, 0 s and 20 s past the minute, so labels without seconds
    // would repeat.
    for (const SpeedMark& mark : timeMarks(first, first + 60'000))
        labels.append(mark.label);
    ASSERT_EQ(labels.size(), 4);
    // removeDuplicates returns how many entries it removed, so 0 means they all differ.
    EXPECT_EQ(labels.removeDuplicates(), 0) << labels.join(QLatin1Char(' ')).toStdString();
}

} // namespace
} // namespace zarvo
