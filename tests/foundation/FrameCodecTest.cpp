/*
 * Checks how JSON objects become length-prefixed frames and how a stream of bytes is turned back
 * into objects, with no socket involved. Frames come from encodeFrame() or, piece by piece, from
 * FrameBuilder, and go through a FrameReader, which keeps unread bytes between calls and gives an
 * object, nothing yet, or an error. The rest covers cutting a log down to its last whole lines, by
 * count and by the room its escaped text takes, so that a reply holding it still fits into one
 * frame.
 */
#include "ZarvoFoundation/FrameCodec.h"

#include <QList>

#include <limits>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

TEST(FrameCodecTest, ReassemblesFramesSplitAnywhere)
{
    // Two frames back to back, so that the reader also has to find where one ends and the next
    // begins.
    const QByteArray stream = *encodeFrame({ { "a", 1 } }) + *encodeFrame({ { "b", "two" } });
    // {"a":1} is seven bytes long, and the header gives that length in four bytes, highest first.
    EXPECT_EQ(stream.left(4), QByteArray("\x00\x00\x00\x07", 4));
    FrameReader reader;
    QList<QJsonObject> frames;
    for (const char byte : stream) {
        reader.append(QByteArray(1, byte));
        const auto frame = reader.next();
        // An incomplete frame is no error: the result has a value, but that value holds no frame
        // until the last byte is in.
        ASSERT_TRUE(frame.has_value());
        if (*frame)
            frames << **frame;
    }
    EXPECT_EQ(frames, (QList<QJsonObject> { { { "a", 1 } }, { { "b", "two" } } }));
    EXPECT_EQ(reader.pending(), 0);
}

TEST(FrameCodecTest, BrokenStreamsStayBroken)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        FrameError::Code error;
    };
    // 0x0101 is 257, one more than the reader's limit of 256, and the header alone is enough to
    // refuse it. The other two announce their true lengths, so their content is what fails.
    const Case cases[] = {
        { "announced beyond the limit", QByteArray("\x00\x00\x01\x01", 4), FrameError::Code::tooLarge },
        { "an array", QByteArray("\x00\x00\x00\x02[]", 6), FrameError::Code::malformed },
        { "not JSON", QByteArray("\x00\x00\x00\x03{x}", 7), FrameError::Code::malformed },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        FrameReader reader(256);
        reader.append(testCase.bytes);
        const auto frame = reader.next();
        ASSERT_FALSE(frame.has_value());
        EXPECT_EQ(frame.error().code, testCase.error);
        // A perfectly good frame follows, and the reader still refuses: after an error it does not
        // look for a new start in the stream.
        reader.append(*encodeFrame({ { "a", 1 } }));
        EXPECT_FALSE(reader.next().has_value());
    }
    // The sending side keeps the same kind of limit: 300 characters cannot fit into 256 bytes.
    EXPECT_FALSE(encodeFrame({ { "text", QString(300, 'x') } }, 256).has_value());
}

// Text written straight into a frame reads back as the same string, whatever JSON must escape in it.
TEST(FrameCodecTest, ABuiltFrameReadsBackAsTheTextItWasGiven)
{
    // Holds all bytes from 0x00 to 0x1F, which JSON does not allow unescaped in a string. The zero
    // byte among them also shows that the text is not cut at a NUL.
    QByteArray controls;
    for (char byte = 0; byte < 0x20; ++byte)
        controls.append(byte);
    struct Case
    {
        const char* name;
        QByteArray utf8;
    };
    const Case cases[] = {
        { "empty", "" },
        { "plain", "a line of a log" },
        { "quotes and backslashes", R"("quoted" \ back\slash \" "\)" },
        { "every control character", controls + "end" },
        { "beyond ASCII", "ü € 𝄞 \x7f" },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // raw() takes JSON syntax as it stands, while string() adds the quotes and escapes;
        // finish() puts the length in front.
        const auto frame = FrameBuilder(0).raw("{\"text\":").string(testCase.utf8).raw("}").finish();
        ASSERT_TRUE(frame.has_value());
        FrameReader reader;
        reader.append(*frame);
        const auto read = reader.next();
        ASSERT_TRUE(read && *read);
        EXPECT_EQ(reader.pending(), 0);
        EXPECT_EQ((**read).value("text").toString(), QString::fromUtf8(testCase.utf8));
    }
    EXPECT_FALSE(FrameBuilder(0).raw("{\"text\":").string(QByteArray(300, 'x')).raw("}").finish(256).has_value());
}

// The last lines asked for, whole: the log's last line break ends its last line and starts none, and a line that would
// pass the room is left out with all before it.
TEST(FrameCodecTest, LastWholeLinesCountsTheLinesAsTheLogHasThem)
{
    constexpr qint64 all = std::numeric_limits<qint64>::max();
    constexpr qsizetype unlimited = std::numeric_limits<qsizetype>::max();
    struct Case
    {
        const char* text;
        qint64 count;
        qsizetype room;
        const char* kept;
    };
    const Case cases[] = {
        { "a\nb\n", 1, unlimited, "b\n" },
        { "a\nb\n", 2, unlimited, "a\nb\n" },
        { "a\nb\n", 5000, unlimited, "a\nb\n" },
        { "a\nb", 1, unlimited, "b" },
        { "a\n\n", 1, unlimited, "\n" },
        { "", 1, unlimited, "" },
        // Escaped, "b\"\n" takes five bytes.
        { "a\nb\"\n", all, 5, "b\"\n" },
        { "a\nb\"\n", all, 4, "" },
        { "a\nb\"\n", 1, 100, "b\"\n" },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.text) + ", " + std::to_string(testCase.count) + " lines");
        EXPECT_EQ(
            lastWholeLines(testCase.text, testCase.count, testCase.room).toByteArray(), QByteArray(testCase.kept));
    }
}

// A log's tail in a reply object: the longest tail of whole lines with which the frame fits once escaped.
TEST(FrameCodecTest, FittingLastLinesKeepsTheLongestTailOfWholeLinesThatFitsAFrame)
{
    // Each line starts with its number, so lines differ and a tail taken from the wrong place does
    // not match.
    const auto lines = [](const QString& line, int count) {
        QString text;
        for (int index = 0; index < count; ++index)
            text += QString::number(index) + u' ' + line + u'\n';
        return text;
    };
    struct Case
    {
        const char* name;
        QString text;
        bool whole = false; // fits as it is
    };
    // The limit counts the bytes of the frame, not characters: "é€😀" is four QChars but nine
    // bytes, and a line break takes two once escaped, so maxFrameSize of them come to about twice
    // the limit.
    const Case cases[] = {
        { "300-character lines, 5000 of them", lines(QString(300, u'x'), 5000) },
        { "control characters, six bytes each once escaped", lines(QString(300, QChar(1)), 1000) },
        { "quotes, backslashes, tabs and carriage returns", lines(QStringLiteral("\"\\\t\r").repeated(75), 2000) },
        { "non-ASCII", lines(QStringLiteral("é€😀").repeated(30), 5000) },
        { "a short log, whole", lines(QStringLiteral("short \x02 line"), 3), true },
        { "a last line without its break", lines(QString(300, u'x'), 5000) + QStringLiteral("last") },
        { "empty lines", QString(maxFrameSize, u'\n') },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QJsonObject reply { { "id", "a request's id" }, { "ok", true }, { "log", testCase.text } };
        // Shortens the "log" value inside the object and leaves the other fields, whose size
        // counts towards the frame as well.
        fitLastLines(reply, QLatin1StringView("log"));
        const auto frame = encodeFrame(reply);
        ASSERT_TRUE(frame.has_value());
        FrameReader reader;
        reader.append(*frame);
        const auto read = reader.next();
        ASSERT_TRUE(read.has_value() && read->has_value());
        EXPECT_EQ(**read, reply);
        const QString log = reply.value("log").toString();
        ASSERT_TRUE(testCase.text.endsWith(log));
        const qsizetype dropped = testCase.text.size() - log.size();
        EXPECT_EQ(dropped == 0, testCase.whole);
        if (dropped == 0)
            continue;
        // It starts a line, and the line before it would not fit.
        EXPECT_EQ(testCase.text[dropped - 1], u'\n');
        // Finds the start of the line before the kept tail. The break at dropped - 1 ends that
        // line, so the search begins one earlier: for "a\nb\nc\n" with "c\n" kept, dropped is 4,
        // the search from 2 finds the break at 1, and the line starts at 2. Below 2 there is no
        // earlier break, and a start of -1 would make Qt search from the end.
        const qsizetype before = dropped < 2 ? 0 : testCase.text.lastIndexOf(u'\n', dropped - 2) + 1;
        reply.insert("log", testCase.text.sliced(before));
        // With that one line more the frame is too large, so the tail kept was the longest
        // possible.
        EXPECT_EQ(encodeFrame(reply).error().code, FrameError::Code::tooLarge);
    }
}

} // namespace
} // namespace zarvo
