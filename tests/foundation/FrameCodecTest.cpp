#include "ZarvoFoundation/FrameCodec.h"

#include <QList>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

TEST(FrameCodecTest, ReassemblesFramesSplitAnywhere)
{
    const QByteArray stream = *encodeFrame({ { "a", 1 } }) + *encodeFrame({ { "b", "two" } });
    EXPECT_EQ(stream.left(4), QByteArray("\x00\x00\x00\x07", 4));
    FrameReader reader;
    QList<QJsonObject> frames;
    for (const char byte : stream) {
        reader.append(QByteArray(1, byte));
        const auto frame = reader.next();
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
        reader.append(*encodeFrame({ { "a", 1 } }));
        EXPECT_FALSE(reader.next().has_value());
    }
    EXPECT_FALSE(encodeFrame({ { "text", QString(300, 'x') } }, 256).has_value());
}

// Text written straight into a frame reads back as the same string, whatever JSON must escape in it.
TEST(FrameCodecTest, ABuiltFrameReadsBackAsTheTextItWasGiven)
{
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

} // namespace
} // namespace zarvo
