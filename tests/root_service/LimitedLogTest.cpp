// The bound on the lines a root service writes for its callers: by user and kind, cut in length, and told at each
// window's end by the timer.

#include "ZarvoRootService/LimitedLog.h"
#include "TestSupport.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using namespace std::chrono_literals;

struct Written
{
    RepeatedLineLimit::Clock::time_point at;
    QString line;
};

// One user's failing calls of many kinds, each line carrying a long argument, for five minutes on an injected clock:
// whatever the kinds, no 30 seconds add more than 20 lines, no line is longer than the cap, and another user's line
// still goes through.
TEST(LimitedLogTest, AUsersFloodOfManyKindsAndLongLinesAddsAFewShortLinesEachHalfMinute)
{
    RepeatedLineLimit::Clock::time_point now;
    QList<Written> written;
    LimitedLog log(
        QStringLiteral("roottest"),
        [&](const QString& line) {
            written.append({ now, line });
        },
        [&now] { return now; });
    // A character of two halves across the cut, and a line break that must not start a line.
    const QString argument = QStringLiteral("a\n") + QStringLiteral("😀").repeated(4000);
    const auto start = now;
    for (int call = 0; now - start < 5min; ++call, now += 20ms) {
        const QString kind = QStringLiteral("roottest: failed call %1 for uid 1000").arg(call % 200);
        log.write(QStringLiteral("1000"), kind, kind + QStringLiteral(": ") + argument);
        if (call == 5000)
            log.write(QStringLiteral("1001"), QStringLiteral("roottest: failed call 0 for uid 1001"),
                QStringLiteral("the other user's line"));
    }
    ASSERT_FALSE(written.isEmpty());
    int otherUsers = 0;
    for (const Written& entry : std::as_const(written)) {
        otherUsers += entry.line == QStringLiteral("the other user's line");
        EXPECT_FALSE(entry.line.contains(QLatin1Char('\n')));
        EXPECT_LE(entry.line.size(), LimitedLog::maxLineLength + 32) << entry.line.size();
        EXPECT_EQ(QString::fromUtf8(entry.line.toUtf8()), entry.line) << "a character cut in half";
        const auto inHalfMinute = std::count_if(written.cbegin(), written.cend(),
            [&entry](const Written& other) { return other.at >= entry.at && other.at < entry.at + 30s; });
        EXPECT_LE(inHalfMinute, 20);
    }
    EXPECT_EQ(otherUsers, 1);
}

// A count held back is told when its window ends, though no other line comes to end it.
TEST(LimitedLogTest, TellsTheCountHeldBackAtTheWindowsEndWithoutAnotherLine)
{
    QStringList written;
    LimitedLog log(
        QStringLiteral("roottest"), [&written](const QString& line) { written.append(line); },
        &RepeatedLineLimit::Clock::now, 200ms);
    const QString kind = QStringLiteral("roottest: refused containProcess for uid 1000: not authorized");
    for (int call = 0; call < 5; ++call)
        log.write(QStringLiteral("1000"), kind, kind);
    EXPECT_EQ(written, QStringList { kind });
    ASSERT_TRUE(test::waitUntil([&written] { return written.size() >= 2; })) << written.join(u'\n').toStdString();
    EXPECT_EQ(written, (QStringList { kind, kind + QStringLiteral(" (and 4 more like it)") }));
}

} // namespace
} // namespace zarvo
