#include "ZarvoClient/RemoteDesktop/PipeWirePicture.h"

#include <spa/buffer/meta.h>

#include <algorithm>

namespace zarvo::PipeWirePicture {

namespace {

// The pixel layouts asked for, each one a QImage reads as it is (little-endian memory order).
QImage::Format imageFormat(spa_video_format format)
{
    switch (format) {
    case SPA_VIDEO_FORMAT_BGRx:
    case SPA_VIDEO_FORMAT_BGRA:
        return QImage::Format_RGB32;
    case SPA_VIDEO_FORMAT_RGBx:
    case SPA_VIDEO_FORMAT_RGBA:
        return QImage::Format_RGBX8888;
    default:
        return QImage::Format_Invalid;
    }
}

} // namespace

QImage copy(const spa_video_info_raw& format, const spa_buffer& buffer)
{
    const QImage::Format layout = imageFormat(format.format);
    const int width = int(format.size.width);
    const int height = int(format.size.height);
    if (layout == QImage::Format_Invalid || buffer.n_datas == 0 || width <= 0 || height <= 0)
        return {};
    const spa_data& data = buffer.datas[0];
    if (!data.data || !data.chunk)
        return {};
    if (const auto* header = static_cast<const spa_meta_header*>(
            spa_buffer_find_meta_data(&buffer, SPA_META_Header, sizeof(spa_meta_header)));
        header && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED))
        return {};
    // In 64 bits: the compositor's width times four may not fit an int.
    const qint64 rowBytes = qint64(width) * 4;
    const qint64 stride = data.chunk->stride > 0 ? data.chunk->stride : rowBytes;
    const uint32_t offset = data.chunk->offset % std::max<uint32_t>(data.maxsize, 1);
    // QImage reads rows of whole 32-bit words only; a compositor aligns them, and a frame that is not is read as
    // corrupted rather than skewed.
    if (data.chunk->size == 0 || stride < rowBytes || stride % 4 != 0 || offset % 4 != 0
        || uint64_t(offset) + uint64_t(stride) * uint64_t(height) > data.maxsize)
        return {};
    const QImage view(static_cast<const uchar*>(data.data) + offset, width, height, stride, layout);
    // Converting to the layout it already has would share the buffer's memory instead of copying it.
    return layout == QImage::Format_RGB32 ? view.copy() : view.convertToFormat(QImage::Format_RGB32);
}

} // namespace zarvo::PipeWirePicture
