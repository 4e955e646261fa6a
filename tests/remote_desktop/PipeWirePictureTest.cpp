/*
 * Builds video buffers in plain memory and checks what PipeWirePicture::copy makes of them. A
 * buffer is described by structures that point at one another, from the spa_buffer to its data,
 * chunk and header, and a test changes any of them before it calls copy. One test shows that the
 * picture owns its pixels and has the right colours in four layouts; the other damages one
 * property at a time and expects a null picture.
 */
#include "ZarvoClient/RemoteDesktop/PipeWirePicture.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

namespace zarvo {
namespace {

// Small and unequal, so that mixing up width and height shows. At 4 bytes a pixel a row takes 16
// bytes and an unpadded frame 48.
constexpr int width = 4;
constexpr int height = 3;

// One buffer of a raw video stream as PipeWire hands it over: plain memory, its chunk and a header.
struct Frame
{
    // The 16 spare bytes let a frame start a little into the memory and still fit. With a stride
    // of 16 the memory is 48 + 16 = 64 bytes, so an offset of 16 would fit and one of 20 would
    // not.
    explicit Frame(int stride)
        : memory(size_t(stride) * height + 16)
    {
        chunk.stride = stride;
        chunk.size = uint32_t(stride * height);
        data.type = SPA_DATA_MemPtr;
        data.maxsize = uint32_t(memory.size());
        data.data = memory.data();
        data.chunk = &chunk;
        meta.type = SPA_META_Header;
        meta.size = sizeof header;
        meta.data = &header;
        buffer.n_metas = 1;
        buffer.metas = &meta;
        buffer.n_datas = 1;
        buffer.datas = &data;
    }
    // The structures hold pointers to this object's own members, and a copy would still point into
    // the original.
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // Every pixel, in the byte order of the layout.
    void paint(std::array<uint8_t, 4> pixel)
    {
        // Rows are placed by the stride, so the padding behind each row keeps its initial zeros.
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                std::copy(pixel.begin(), pixel.end(), memory.begin() + row * chunk.stride + column * 4);
    }

    std::vector<uint8_t> memory;
    spa_chunk chunk {};
    spa_data data {};
    spa_meta_header header {};
    spa_meta meta {};
    spa_buffer buffer {};
};

// Everything but the layout and the size stays zero.
spa_video_info_raw rawFormat(spa_video_format layout)
{
    spa_video_info_raw format {};
    format.format = layout;
    format.size = SPA_RECTANGLE(uint32_t(width), uint32_t(height));
    return format;
}

// Copies an orange frame, paints the same memory blue and then looks at the picture. A picture
// that merely wrapped the buffer would have turned blue.
TEST(PipeWirePictureTest, thePictureKeepsItsColoursAfterPipeWireWritesTheNextFrameIntoTheBuffer)
{
    struct Case
    {
        spa_video_format layout;
        // The same colour in the byte order of each layout: red 220, green 160 and blue 30 are
        // stored as 30, 160, 220 for BGRx and as 220, 160, 30 for RGBx. Red and blue differ, so
        // swapped channels are noticed.
        std::array<uint8_t, 4> orange;
        std::array<uint8_t, 4> blue;
    };
    const Case cases[] = {
        { SPA_VIDEO_FORMAT_BGRx, { 30, 160, 220, 0 }, { 200, 0, 0, 0 } },
        { SPA_VIDEO_FORMAT_BGRA, { 30, 160, 220, 255 }, { 200, 0, 0, 255 } },
        { SPA_VIDEO_FORMAT_RGBx, { 220, 160, 30, 0 }, { 0, 0, 200, 0 } },
        { SPA_VIDEO_FORMAT_RGBA, { 220, 160, 30, 255 }, { 0, 0, 200, 255 } },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(int(each.layout));
        // Rows padded past their pixels, as a compositor's buffers often are.
        Frame frame(width * 4 + 8);
        frame.paint(each.orange);
        const QImage picture = PipeWirePicture::copy(rawFormat(each.layout), frame.buffer);
        frame.paint(each.blue);

        ASSERT_EQ(picture.size(), QSize(width, height));
        EXPECT_EQ(picture.format(), QImage::Format_RGB32);
        // The far corner tests the stride. With rows of 24 bytes its pixel is at 2 * 24 + 3 * 4 =
        // 60; a reader that took rows of 16 would look at byte 44, in the zeroed padding of the
        // second row.
        for (const QPoint corner : { QPoint(0, 0), QPoint(width - 1, height - 1) })
            EXPECT_EQ(picture.pixel(corner), qRgb(220, 160, 30));
    }
}

TEST(PipeWirePictureTest, aBufferWithoutAWholeFrameGivesNoPicture)
{
    // Each entry breaks one rule. A stride of 18 is wide enough but no multiple of 4, an offset of
    // 2 fits but splits a pixel, and a maxsize of 47 is one byte short of 48. A width of 1 << 30
    // makes a row of 2^32 bytes, which wraps to 0 in 32 bits and would slip past a careless size
    // check.
    const std::pair<const char*, std::function<void(Frame&, spa_video_info_raw&)>> cases[] = {
        { "unsupported layout", [](Frame&, spa_video_info_raw& format) { format.format = SPA_VIDEO_FORMAT_I420; } },
        { "no memory", [](Frame& frame, spa_video_info_raw&) { frame.data.data = nullptr; } },
        { "no chunk", [](Frame& frame, spa_video_info_raw&) { frame.data.chunk = nullptr; } },
        { "no data", [](Frame& frame, spa_video_info_raw&) { frame.buffer.n_datas = 0; } },
        { "empty chunk", [](Frame& frame, spa_video_info_raw&) { frame.chunk.size = 0; } },
        { "rows shorter than the width",
            [](Frame& frame, spa_video_info_raw&) { frame.chunk.stride = width * 4 - 4; } },
        { "frame runs past the memory", [](Frame& frame, spa_video_info_raw&) { frame.chunk.offset = 20; } },
        { "rows not of whole pixels", [](Frame& frame, spa_video_info_raw&) { frame.chunk.stride = width * 4 + 2; } },
        { "frame not at a whole pixel", [](Frame& frame, spa_video_info_raw&) { frame.chunk.offset = 2; } },
        { "a row wider than an int counts",
            [](Frame&, spa_video_info_raw& format) { format.size = SPA_RECTANGLE(1u << 30, uint32_t(height)); } },
        { "memory smaller than the frame",
            [](Frame& frame, spa_video_info_raw&) { frame.data.maxsize = uint32_t(width * 4 * height - 1); } },
        { "corrupted frame",
            [](Frame& frame, spa_video_info_raw&) { frame.header.flags = SPA_META_HEADER_FLAG_CORRUPTED; } },
        { "no size", [](Frame&, spa_video_info_raw& format) { format.size = SPA_RECTANGLE(0, 0); } },
    };
    for (const auto& [name, spoil] : cases) {
        SCOPED_TRACE(name);
        Frame frame(width * 4);
        frame.paint({ 1, 2, 3, 4 });
        spa_video_info_raw format = rawFormat(SPA_VIDEO_FORMAT_BGRx);
        // The untouched frame must give a picture first, so that the null one below can only come
        // from the damage.
        ASSERT_FALSE(PipeWirePicture::copy(format, frame.buffer).isNull());
        spoil(frame, format);
        EXPECT_TRUE(PipeWirePicture::copy(format, frame.buffer).isNull());
    }
}

} // namespace
} // namespace zarvo
