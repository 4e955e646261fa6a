/*
 * Checks how a control message becomes a request with defaults for absent or unusable values, and
 * how refused pairs of sender and file are remembered in the preferences.
 */
#include "ZarvoClient/Backend/Transfer/IncomingRequest.h"
#include "ZarvoClient/Core/Preferences.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace zarvo;

TEST(IncomingRequestTest, ReadsTheMetaAsPeersWriteIt)
{
    struct Case
    {
        const char* name;
        QJsonObject control;
        QString filename;
        qint64 size;
        bool qkd;
        bool external;
    };
    const QString decomposed = QStringLiteral("Re\u0301sume\u0301.pdf");
    // Text sizes must parse as a whole: "+42" gives 42, but "12abc" gives 0, not 12. The QKD flag
    // counts only as text, in either case, while the external flag counts as a boolean and not as
    // "yes".
    const QList<Case> cases {
        { "text size with sign", { { "meta", QJsonObject { { "filename", "a" }, { "size", "+42" } } } }, "a", 42, false,
            false },
        { "text size with junk", { { "meta", QJsonObject { { "filename", "a" }, { "size", "12abc" } } } }, "a", 0,
            false, false },
        { "integer size", { { "meta", QJsonObject { { "size", 1234 } } } }, "file", 1234, false, false },
        { "QKD in capitals", { { "meta", QJsonObject { { "qkd_transfer", "TRUE" } } } }, "file", 0, true, false },
        { "QKD as a boolean", { { "meta", QJsonObject { { "qkd_transfer", true } } } }, "file", 0, false, false },
        { "composed name, external", { { "external", true }, { "meta", QJsonObject { { "filename", decomposed } } } },
            QStringLiteral("R\u00e9sum\u00e9.pdf"), 0, false, true },
        { "no meta", { { "external", "yes" } }, "file", 0, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IncomingRequest request = IncomingRequest::read(c.control);
        EXPECT_EQ(request.filename, c.filename);
        EXPECT_EQ(request.size, c.size);
        EXPECT_EQ(request.wantsQKD, c.qkd);
        EXPECT_EQ(request.external, c.external);
    }
}

TEST(IncomingRequestTest, RemembersTheNewestHundredRefusedPairs)
{
    // The counts below hold only if the stored list starts empty.
    Preferences::remove("qkd.refused");
    EXPECT_TRUE(rememberRefusedQKD("AB-12", "x.bin"));
    // Case, hyphen and outer whitespace don't count in the sender's key, so this is the pair just
    // stored.
    EXPECT_FALSE(rememberRefusedQKD(" ab12\t", "x.bin"));
    // With the first pair this makes 101, so the oldest falls out. That is why ab12 is new again
    // at the end, while "100" is still known.
    for (int i = 1; i <= 100; ++i) {
        EXPECT_TRUE(rememberRefusedQKD("cd34", QString::number(i)));
    }
    EXPECT_EQ(Preferences::value("qkd.refused").toStringList().size(), 100);
    EXPECT_FALSE(rememberRefusedQKD("cd34", "100"));
    EXPECT_TRUE(rememberRefusedQKD("ab12", "x.bin"));
}
