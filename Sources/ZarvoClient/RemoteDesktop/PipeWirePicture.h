#pragma once

#include <QImage>

#include <spa/buffer/buffer.h>
#include <spa/param/video/raw.h>

namespace zarvo::PipeWirePicture {

// The picture a buffer of a raw video stream holds, copied out of it as RGB32: the buffer goes back to PipeWire,
// which writes the next frame into it or unmaps it, while the picture may wait for its turn. Null when the buffer
// holds none: an unsupported layout, no memory, a corrupted frame, or a frame that would run past the memory.
QImage copy(const spa_video_info_raw& format, const spa_buffer& buffer);

} // namespace zarvo::PipeWirePicture
