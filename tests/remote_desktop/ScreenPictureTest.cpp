/*
 * Checks that ScreenPicture::fromFile() shows a session frame straight from the frame's bytes, and
 * that it does not do so when the header and the bytes disagree. Both tests get their frame from
 * sessionFrame(), which sends a small painted screen through FrameComposer, and use liesIn() to
 * see whether the picture borrows those bytes. A borrowing picture holds pointers into the frame,
 * so the frame must outlive it.
 */
#include "ZarvoClient/UI/Features/RemoteDesktop/ScreenPicture.h"
#include "ZarvoClient/RemoteDesktop/FrameComposer.h"

#include "ViewerScreen.h"

#include <QImage>
#include <QJsonObject>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>

using namespace zarvo;

namespace {

// A 5×2 session frame whose pixels all differ: rows of one group of four pixels and one left over.
QByteArray sessionFrame()
{
    test::ViewerScreen viewer(QSize(5, 2));
    // For i = 7 this paints the pixel at 2,1 with the colour 70,107,243, so a swapped row, column
    // or channel shows up.
    for (int i = 0; i < 10; ++i)
        viewer.paint(QRect(i % 5, i / 5, 1, 1), QColor(10 * i, 100 + i, 250 - i));
    FrameComposer composer;
    composer.share(QJsonObject { { "type", "shared_screen" }, { "w", 5 }, { "h", 2 } }, viewer.handOut());
    composer.apply(QJsonObject { { "type", "painted" } }, test::paintedRects({ QRect(0, 0, 5, 2) }));
    return composer.encoded();
}

bool liesIn(const QImage& picture, const QByteArray& bytes)
{
    // constBits() is needed here: bits() may detach the image and give the address of a fresh
    // copy.
    const auto* bits = reinterpret_cast<const char*>(picture.constBits());
    return bits >= bytes.constData() && bits < bytes.constData() + bytes.size();
}

} // namespace

TEST(ScreenPictureTest, aSessionFrameIsShownFromItsOwnBytesWithEveryPixelInPlace)
{
    const QByteArray frame = sessionFrame();
    const QImage picture = ScreenPicture::fromFile(frame);
    ASSERT_EQ(picture.size(), QSize(5, 2));
    EXPECT_TRUE(liesIn(picture, frame)); // no decoding, no copy
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(picture.pixel(i % 5, i / 5), qRgb(10 * i, 100 + i, 250 - i)) << i;
    // Any BMP reader sees the same picture: the bytes are an ordinary image file.
    EXPECT_EQ(picture, QImage::fromData(frame).convertToFormat(QImage::Format_RGB32));
}

TEST(ScreenPictureTest, aFileWhoseHeaderLiesIsNeverReadPastItsEnd)
{
    struct Case
    {
        const char* name;
        std::function<void(QByteArray&)> spoil;
    };
    // BMP header fields are little-endian at fixed offsets: 10 holds where the pixels start, 18
    // the width and 22 the height.
    const auto put32 = [](QByteArray& bytes, int at, quint32 value) { qToLittleEndian(value, bytes.data() + at); };
    // A width of 6 needs 2 rows of 24 bytes where the file has 40 bytes of pixels. The start
    // 0xfffffff0 plus those 40 bytes wraps to 24 in 32 bits and would seem to fit. The int minimum
    // has no positive counterpart, and 62 is not a multiple of 4.
    const Case cases[] = {
        { "pixels cut short", [](QByteArray& bytes) { bytes.chop(1); } },
        { "header cut short", [](QByteArray& bytes) { bytes.truncate(40); } },
        { "wider than its pixels", [&](QByteArray& bytes) { put32(bytes, 18, 6); } },
        { "width past the int range", [&](QByteArray& bytes) { put32(bytes, 18, 0x7fffffff); } },
        { "height of the int minimum", [&](QByteArray& bytes) { put32(bytes, 22, 0x80000000u); } },
        { "pixels past the end", [&](QByteArray& bytes) { put32(bytes, 10, 0xfffffff0u); } },
        { "pixels inside the header", [&](QByteArray& bytes) { put32(bytes, 10, 8); } },
        { "pixels off a word boundary", [&](QByteArray& bytes) { put32(bytes, 10, 62); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = sessionFrame();
        c.spoil(bytes);
        // Left to Qt's own reader, which checks the file as it reads it.
        EXPECT_FALSE(liesIn(ScreenPicture::fromFile(bytes), bytes));
    }
}
