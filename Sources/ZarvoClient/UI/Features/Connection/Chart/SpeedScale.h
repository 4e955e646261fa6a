#pragma once

#include <QList>
#include <QString>

namespace zarvo {

// A mark on one of the throughput chart's axes: where it sits and what it reads.
struct SpeedMark
{
    double value = 0;
    QString label;
    bool operator==(const SpeedMark&) const = default;
};

// The rate axis from 0 up to a round number at or above `highest`, in steps of 1, 2 or 5 times a power of ten
// (about four of them), each labelled as a rate. Marks whose labels would read alike are left out, so small
// rates never show "0 B/s" twice.
QList<SpeedMark> rateMarks(double highest);

// Four marks spread evenly over the time axis, from `firstMs` to `lastMs` (milliseconds since the epoch),
// labelled with the hour and minute as the locale writes them, and with the seconds when the minutes alone would
// read alike.
QList<SpeedMark> timeMarks(qint64 firstMs, qint64 lastMs);

} // namespace zarvo
