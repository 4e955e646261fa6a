#include "ZarvoClient/Backend/Connection/TunnelLogBuffer.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

QStringList numbered(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(QString::number(i));
    return lines;
}

TEST(TunnelLogBuffer, sessionLines_startAfterTheLastTermination)
{
    struct Case
    {
        const char* name;
        QByteArray text;
        QStringList lines;
    };
    const Case cases[] = {
        { "no termination", "a\nb\n", { "a", "b" } },
        { "ends with termination", "a\nx Connection terminated.\n", {} },
        { "session after the last one", "a\nConnection terminated\nb\nConnection terminated\nc\rd", { "c", "d" } },
        { "not UTF-8", "a\n\xff\xfe\n", {} },
        { "empty", "", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TunnelLogBuffer::sessionLines(c.text), c.lines);
    }
}

TEST(TunnelLogBuffer, append_trimsTheOldestTwoThousandAtFourThousand)
{
    TunnelLogBuffer full(numbered(4000));
    full.append(QStringLiteral("new"));
    EXPECT_EQ(full.lines().size(), 2001);
    EXPECT_EQ(full.lines().first(), QStringLiteral("2000"));
    EXPECT_EQ(full.lines().last(), QStringLiteral("new"));

    TunnelLogBuffer large(numbered(10000));
    QList<qsizetype> sizes;
    for (int i = 0; i < 5; ++i) {
        large.append(QStringLiteral("new"));
        sizes.append(large.lines().size());
    }
    EXPECT_EQ(sizes, (QList<qsizetype> { 8001, 6002, 4003, 2004, 2005 }));
}

} // namespace
} // namespace zarvo
