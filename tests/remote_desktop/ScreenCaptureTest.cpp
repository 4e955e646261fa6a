/*
 * Paints the X root window solid red and checks that both the one-shot and the repeating capture
 * return JPEGs with a red middle pixel. It needs an X display and the xsetroot program.
 */
#include "TestSupport.h"

#include "ZarvoClient/RemoteDesktop/ScreenCapture.h"

#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

using namespace zarvo;
using namespace std::chrono_literals;

namespace {

bool isRed(const QByteArray& jpeg)
{
    const QImage image = QImage::fromData(jpeg, "JPEG");
    if (image.isNull())
        return false;
    // JPEG is lossy, so the channels get a margin instead of being compared with exactly 255, 0,
    // 0.
    const QColor colour = image.pixelColor(image.width() / 2, image.height() / 2);
    return colour.red() > 230 && colour.green() < 30 && colour.blue() < 30;
}

} // namespace

TEST(ScreenCaptureTest, grabsTheXScreenAsJpegAndStopsTwiceHarmlessly)
{
    QObject context;
    std::optional<bool> granted;
    ScreenCapture::hasPermission(&context, [&](bool answer) { granted = answer; });
    ASSERT_TRUE(test::waitUntil([&] { return granted.has_value(); }));
    ASSERT_TRUE(*granted);
    ASSERT_EQ(QProcess::execute(QStringLiteral("xsetroot"), { QStringLiteral("-solid"), QStringLiteral("red") }), 0);
    EXPECT_TRUE(isRed(ScreenCapture::captureJpeg()));

    ScreenCapture capture;
    QList<QByteArray> frames;
    capture.start([&](const QByteArray& jpeg) { frames << jpeg; }, 20ms);
    // A second frame shows that the capture repeats by itself after start().
    ASSERT_TRUE(test::waitUntil([&] { return frames.size() >= 2; }));
    EXPECT_TRUE(isRed(frames.last()));
    capture.stop();
    capture.stop();
    EXPECT_FALSE(capture.isRunning());
}
