#include "FuzzSupport.h"
#include "ZarvoClient/RemoteDesktop/PipeWirePicture.h"

#include <QtEndian>

#include <spa/buffer/meta.h>

#include <memory>

namespace {

using zarvo::fuzz::require;

constexpr spa_video_format formats[] = { SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx,
    SPA_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_I420, SPA_VIDEO_FORMAT_xRGB };
constexpr qsizetype headerBytes = 18;

} // namespace

// A buffer of a screen-cast stream as the compositor fills it. The first bytes describe it: the pixel format,
// width, height, the chunk's stride and offset (32 bits each, little-endian) and flags (bit 0 no data, bit 1 no
// memory, bit 2 no chunk, bit 3 a header, bit 4 a corrupted frame, bit 5 an empty chunk); the rest is the memory.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (qsizetype(size) < headerBytes)
        return 0;
    const auto field = [&](int at) { return qFromLittleEndian<quint32>(data + at); };
    spa_video_info_raw format {};
    format.format = formats[data[0] % std::size(formats)];
    format.size = { field(1), field(5) };
    const qint32 stride = qint32(field(9));
    const quint32 offset = field(13);
    const std::uint8_t flags = data[17];

    // The memory alone, so a read past it is a finding.
    const qsizetype memoryBytes = qsizetype(size) - headerBytes;
    const auto memory = std::make_unique<std::uint8_t[]>(size_t(std::max<qsizetype>(memoryBytes, 1)));
    std::copy(data + headerBytes, data + size, memory.get());
    spa_chunk chunk { offset, flags & 32 ? 0u : quint32(memoryBytes), stride, 0 };
    spa_data plane {};
    plane.maxsize = quint32(memoryBytes);
    plane.data = flags & 2 ? nullptr : memory.get();
    plane.chunk = flags & 4 ? nullptr : &chunk;
    spa_meta_header header { flags & 16 ? SPA_META_HEADER_FLAG_CORRUPTED : 0u, 0, 0, 0, 0 };
    spa_meta meta { SPA_META_Header, sizeof header, &header };
    const spa_buffer buffer { flags & 8 ? 1u : 0u, flags & 1 ? 0u : 1u, &meta, &plane };

    const QImage picture = zarvo::PipeWirePicture::copy(format, buffer);
    const qint64 width = format.size.width;
    const qint64 height = format.size.height;
    const qint64 rowBytes = stride > 0 ? stride : width * 4;
    const qint64 start = memoryBytes > 0 ? offset % memoryBytes : 0;
    if (picture.isNull())
        return 0;
    require(data[0] % std::size(formats) < 4, "only the RGB layouts asked for are read");
    require(!(flags & (1 | 2 | 4 | 32)) && (flags & 24) != 24, "a buffer without a whole frame gives no picture");
    require(
        width > 0 && height > 0 && rowBytes >= width * 4 && start + (height - 1) * rowBytes + width * 4 <= memoryBytes,
        "a picture's rows lie apart inside the buffer's memory");
    require(picture.width() == width && picture.height() == height && picture.format() == QImage::Format_RGB32,
        "the picture has the stream's size");
    const bool redFirst = format.format == SPA_VIDEO_FORMAT_RGBx || format.format == SPA_VIDEO_FORMAT_RGBA;
    const QImage copied = picture.copy();
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const std::uint8_t* pixel = memory.get() + start + y * rowBytes + x * 4;
            const QRgb shown = picture.pixel(x, y);
            require(qRed(shown) == pixel[redFirst ? 0 : 2] && qGreen(shown) == pixel[1]
                    && qBlue(shown) == pixel[redFirst ? 2 : 0],
                "each pixel is the buffer's");
        }
    }
    // PipeWire writes the next frame into the buffer while the picture waits.
    std::fill(memory.get(), memory.get() + memoryBytes, 0x5a);
    require(picture == copied, "the picture is copied out of the buffer");
    return 0;
}
