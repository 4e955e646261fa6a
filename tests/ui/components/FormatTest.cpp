/*
 * Compares the texts made from byte counts, transfer rates, ages and time stamps with tables of
 * inputs and expected strings. Ages are measured either from a moment passed in or from the
 * program's clock, which a scoped helper holds still so that the expected text does not depend on
 * when the tests run. The default locale belongs to the whole process, so the cases that switch it
 * to German set a locale again before they end.
 */
#include "ZarvoClient/UI/Components/Format.h"
#include "ZarvoFoundation/Clock.h"

#include <QLocale>

#include <limits>

#include <gtest/gtest.h>

using namespace zarvo;

namespace {

const QDateTime reference(QDate(2025, 3, 1), QTime(12, 0, 0), Qt::UTC);

// Holds the program's clock at one moment for as long as the object lives. It has to be a named
// local that outlasts the calls under test, and two of them must not overlap, because the first to
// end would release the clock for both.
struct FixedClock
{
    explicit FixedClock(const QDateTime& now)
    {
        // The moment is captured by value, so the clock does not depend on the constructor's
        // argument staying alive.
        Clock::setForTesting([now] { return now; });
    }
    ~FixedClock() { Clock::setForTesting({}); }
};

} // namespace

TEST(Format, bytes_unitStepsAndRounding)
{
    // The unit is picked from the count before rounding: 1048575 is below 1048576, so it stays in
    // KB, and 1023.999 is then written as 1024.0. TB is the largest unit, so 2048 of them stay TB.
    // A negative count reads as zero.
    const struct
    {
        qint64 count;
        const char* text;
    } cases[] = {
        { 0, "0 B" },
        { -5, "0 B" },
        { 512, "512 B" },
        { 1023, "1023 B" },
        { 1024, "1.0 KB" },
        { 1536, "1.5 KB" },
        { 1048575, "1024.0 KB" },
        { 1048576, "1.0 MB" },
        { 12 * 1048576LL, "12.0 MB" },
        { 1073741824LL, "1.0 GB" },
        { 1099511627776LL, "1.0 TB" },
        { 2048 * 1099511627776LL, "2048.0 TB" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(Format::bytes(c.count), QString::fromLatin1(c.text));
    }
}

TEST(Format, bytes_decimalSeparatorIsFullStopInAnyLocale)
{
    // German writes a decimal comma, so a text made with the default locale would be "1,5 KB" and
    // fail here.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(Format::bytes(1536), "1.5 KB");
    QLocale::setDefault(QLocale::c());
}

TEST(Format, rate_cutsToWholeBytesAndAppendsPerSecond)
{
    // The fraction is cut before the unit is picked, so 1023.9 becomes 1023 and stays in bytes.
    // Not-a-number counts as 0. Infinity is held to the top of the 64-bit range, about 2^63 bytes,
    // and 2^63 / 2^40 gives 8388608 TB.
    const struct
    {
        double rate;
        const char* text;
    } cases[] = {
        { -3.0, "0 B/s" },
        { 0.9, "0 B/s" },
        { 1023.9, "1023 B/s" },
        { 1024.0, "1.0 KB/s" },
        { 1258291.2, "1.2 MB/s" },
        { std::numeric_limits<double>::quiet_NaN(), "0 B/s" },
        { std::numeric_limits<double>::infinity(), "8388608.0 TB/s" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(Format::rate(c.rate), QString::fromLatin1(c.text));
    }
}

TEST(Format, ago_roundsToWholeSecondsThenPicksTheRow)
{
    // Rounding comes first: 44.4 s becomes 44 and is "just now", while 44.5 s becomes 45 and
    // starts the minutes. From there units are cut, not rounded: 119 s is still 1 min and 7199 s
    // still 1 hour. A date after the reference also reads "just now".
    const struct
    {
        double secondsBefore;
        const char* text;
    } cases[] = {
        { 0, "just now" },
        { 44, "just now" },
        { 44.4, "just now" },
        { 44.5, "1 min ago" },
        { 89, "1 min ago" },
        { 90, "1 min ago" },
        { 119.4, "1 min ago" },
        { 120, "2 min ago" },
        { 3599, "59 min ago" },
        { 3599.5, "1 hour ago" },
        { 3600, "1 hour ago" },
        { 7199, "1 hour ago" },
        { 7200, "2 hours ago" },
        { 86399, "23 hours ago" },
        { 86400, "yesterday" },
        { 172799, "yesterday" },
        { 172800, "2 days ago" },
        { 10 * 86400 + 5, "10 days ago" },
        { -44.5, "just now" },
        { -3600, "just now" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secondsBefore);
        // Milliseconds keep the halves that the rounding rows need: 44.5 becomes 44500 ms. A
        // negative value puts the date after the reference, so -3600 is an hour ahead.
        const QDateTime date = reference.addMSecs(-qint64(c.secondsBefore * 1000));
        EXPECT_EQ(Format::ago(date, reference), QString::fromLatin1(c.text));
    }
}

TEST(Format, relative_readsLocalStampsAndLeavesOtherTextAlone)
{
    // The stamps carry no zone and are read as local time, so the fixed moment is local too. With
    // a UTC one the ages would shift by the machine's offset.
    const QDateTime now = QDateTime(QDate(2025, 3, 1), QTime(12, 0, 0), Qt::LocalTime);
    FixedClock clock(now);
    // Month 13 has the right shape but is no date, so that text comes back as it was, like free
    // text.
    const struct
    {
        QString text;
        QString expected;
    } cases[] = {
        { now.addSecs(-30 * 60).toString("yyyy-MM-dd HH:mm:ss"), "30 min ago" },
        { now.addDays(-3).toString("yyyy-MM-dd HH:mm:ss"), "3 days ago" },
        { "2025-13-01 10:00:00", "2025-13-01 10:00:00" },
        { "yesterday at noon", "yesterday at noon" },
        { "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(Format::relative(c.text), c.expected);
    }
}

TEST(Format, relativeISO_acceptsInternetDatesWithAndWithoutFractionsThenFallsBack)
{
    FixedClock clock(reference);
    // The fallback form has no zone, so the reference is turned into local time before it is
    // written out. The age is then two hours on a machine in any zone.
    const QString localStamp = reference.toLocalTime().addSecs(-2 * 3600).toString("yyyy-MM-dd HH:mm:ss");
    // From 11:15:30 to 12:00:00 is 2670 s, which is cut to 44 min. 13:15:30 at +02:00 is the same
    // instant. A date with a T but no zone fits neither accepted form and comes back unchanged, as
    // does a date without a time.
    const struct
    {
        QString text;
        QString expected;
    } cases[] = {
        { "2025-03-01T11:15:30.123Z", "44 min ago" },
        { "2025-03-01T11:15:30Z", "44 min ago" },
        { "2025-03-01T13:15:30+02:00", "44 min ago" },
        { "2025-02-27T12:00:00Z", "2 days ago" },
        { localStamp, "2 hours ago" },
        { "2025-03-01T11:15:30", "2025-03-01T11:15:30" },
        { "2025-03-01", "2025-03-01" },
        { "not a date", "not a date" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(Format::relativeISO(c.text), c.expected);
    }
}

// Two items made in one minute, by either kind of time, are told apart in the desktop's language or not.
TEST(Format, moment_readsBothKindsToTheSecondInAnyLocale)
{
    // A default-built locale is a copy of the present default, so this has to be taken before the
    // next line replaces it.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QDateTime local(QDate(2026, 12, 14), QTime(9, 31, 5), Qt::LocalTime);
    // The UTC rows name the same instant as the local ones and must show the same local time. The
    // 250 ms are dropped. A month name taken from the German locale would not be the expected
    // "Dec".
    const struct
    {
        QString text;
        QString expected;
    } cases[] = {
        { local.toString("yyyy-MM-dd HH:mm:ss"), "14 Dec 09:31:05" },
        { local.addSecs(20).toString("yyyy-MM-dd HH:mm:ss"), "14 Dec 09:31:25" },
        { local.toUTC().toString(Qt::ISODate), "14 Dec 09:31:05" },
        { local.toUTC().addMSecs(250).toString(Qt::ISODateWithMs), "14 Dec 09:31:05" },
        { "2026-12-14", "2026-12-14" },
        { "not a date", "not a date" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(Format::moment(c.text), c.expected);
    }
    QLocale::setDefault(before);
}
