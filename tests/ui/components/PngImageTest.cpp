/*
 * Feeds the same two-pixel picture to the decoder as bytes and as a file, then checks that other,
 * shortened or absent input gives a null image. What counts is the content, not the file name. A
 * second case reads an icon of the client and looks in the process's memory map for a Qt image
 * plugin. A plugin stays visible there once loaded, so that case is skipped when one is already
 * mapped.
 */
#include "ZarvoClient/UI/Components/PngImage.h"
#include "GuiThreadReads.h"
#include "ZarvoClient/UI/Components/ResourceFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zarvo;

namespace {

// Two pixels: opaque red, then fully transparent.
const QByteArray twoPixels = QByteArray::fromRawData(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x01\x08\x06\x00"
    "\x00\x00\xf4\x22\x7f\x8a\x00\x00\x00\x0f\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x44\x0c\x0c\x00\x0c\xfc"
    "\x01\xff\x5c\xfd\x14\x95\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    72);

// Linux lists each mapped file in this map, and Qt keeps its image plugins in a folder named
// imageformats, so a loaded plugin shows by its path. If the map cannot be read, the answer is
// false.
bool anImagePluginIsLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

// The size check ends this helper before a pixel outside the image is read, and a null image fails
// there too. It does not end the calling test.
void expectTwoPixels(const QImage& image)
{
    ASSERT_EQ(image.size(), QSize(2, 1));
    EXPECT_EQ(image.pixel(0, 0), qRgba(255, 0, 0, 255));
    // Only the alpha matters here, as a fully transparent pixel shows no colour.
    EXPECT_EQ(qAlpha(image.pixel(1, 0)), 0);
}

} // namespace

TEST(PngImage, readsPngFromFileAndBytes_andNothingElse)
{
    expectTwoPixels(PngImage::decode(twoPixels));

    // The reads are the function's under test, of files the test makes.
    const test::TestsOwnReads own;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Returns the path of the written file. The file object closes as the lambda returns, so the
    // bytes are on disk before the reader opens it.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        return file.fileName();
    };
    expectTwoPixels(PngImage::read(write(QStringLiteral("pixels.png"), twoPixels)));

    // The length is given because the data holds zero bytes, and a plain C string would end at the
    // first.
    const QByteArray gif("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14);
    EXPECT_TRUE(PngImage::decode(gif).isNull());
    EXPECT_TRUE(PngImage::read(write(QStringLiteral("picture.png"), gif)).isNull()) << "the name does not make it PNG";
    EXPECT_TRUE(PngImage::decode(twoPixels.left(40)).isNull()) << "cut short";
    EXPECT_TRUE(PngImage::read(folder.filePath(QStringLiteral("missing.png"))).isNull());
}

TEST(PngImage, readingTheTrayIcon_loadsNoImagePlugin)
{
    if (anImagePluginIsLoaded())
        GTEST_SKIP() << "an earlier case of this process loaded one";
    const QImage icon = PngImage::read(ResourceFile::path(QStringLiteral("icons/connected.png")));
    // Without a decoded icon the check for plugins below would prove nothing, so the case stops
    // here.
    ASSERT_FALSE(icon.isNull()) << "the icon ships with the client";
    EXPECT_FALSE(anImagePluginIsLoaded());
}
