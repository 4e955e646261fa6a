#include "ZarvoClient/UI/Features/Connection/Chart/SpeedScale.h"

#include "ZarvoClient/UI/Components/Format.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace zarvo {

namespace {

// Rates below a few bytes would give marks that all read "0 B/s".
constexpr double smallestRateScale = 8;
constexpr int rateSteps = 4;
constexpr int timeMarkCount = 4;

// 1, 2, 5 or 10 times the power of ten at or below `value`: the nearest one, or the next one up when `atLeast`.
double roundNumber(double value, bool atLeast)
{
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    const double fraction = value / power;
    if (atLeast)
        return power * (fraction <= 1 ? 1 : fraction <= 2 ? 2 : fraction <= 5 ? 5 : 10);
    return power * (fraction < 1.5 ? 1 : fraction < 3 ? 2 : fraction < 7 ? 5 : 10);
}

// The hour and minute as the locale writes them, without seconds.
QString hourMinuteFormat()
{
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    format.remove(QStringLiteral(":ss"));
    return format;
}

// The same with the seconds after the minutes ("h:mm:ss AP" from "h:mm AP").
QString hourMinuteSecondFormat()
{
    QString format = hourMinuteFormat();
    format.replace(QStringLiteral("mm"), QStringLiteral("mm:ss"));
    return format;
}

} // namespace

QList<SpeedMark> rateMarks(double highest)
{
    const double top = std::isfinite(highest) ? std::max(highest, smallestRateScale) : smallestRateScale;
    const double step = roundNumber(roundNumber(top, true) / rateSteps, false);
    const int count = int(std::ceil(top / step));
    QList<SpeedMark> marks;
    for (int index = 0; index <= count; ++index) {
        const double value = step * index;
        const QString label = Format::rate(value);
        if (std::none_of(marks.cbegin(), marks.cend(), [&](const SpeedMark& mark) { return mark.label == label; }))
            marks.append({ value, label });
    }
    return marks;
}

QList<SpeedMark> timeMarks(qint64 firstMs, qint64 lastMs)
{
    const auto marksIn = [&](const QString& format) {
        QList<SpeedMark> marks;
        for (int index = 0; index < timeMarkCount; ++index) {
            const double value = double(firstMs) + double(lastMs - firstMs) * index / (timeMarkCount - 1);
            marks.append({ value, QLocale().toString(QDateTime::fromMSecsSinceEpoch(qint64(value)), format) });
        }
        return marks;
    };
    QList<SpeedMark> marks = marksIn(hourMinuteFormat());
    // Marks closer than a minute (the last minute's chart) would read alike: they name their seconds too.
    const bool alike = std::adjacent_find(marks.cbegin(), marks.cend(), [](const SpeedMark& a, const SpeedMark& b) {
        return a.label == b.label;
    }) != marks.cend();
    return alike ? marksIn(hourMinuteSecondFormat()) : marks;
}

} // namespace zarvo
