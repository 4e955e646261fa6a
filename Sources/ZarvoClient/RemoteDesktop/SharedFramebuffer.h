#pragma once

#include <QByteArrayView>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QString>

#include <expected>
#include <functional>

namespace zarvo {

// The viewer's screen in a memory file it hands over once: a frame's pixels are read where the viewer drew them,
// and its messages only name the rects it painted. The viewer may paint the next frame while they are read; a
// copy it painted into is kept waiting, with any rects painted later, for a message after that paint.
class SharedFramebuffer final
{
public:
    // Takes the descriptor, closed whatever the answer. The file must be sealed against shrinking and growing
    // (else the viewer could cut it under the mapping) and hold exactly the header and `size`'s pixels.
    static std::expected<SharedFramebuffer, QString> map(int descriptor, QSize size);
    ~SharedFramebuffer();
    SharedFramebuffer(SharedFramebuffer&& other) noexcept;
    SharedFramebuffer& operator=(SharedFramebuffer&& other) noexcept;
    SharedFramebuffer(const SharedFramebuffer&) = delete;
    SharedFramebuffer& operator=(const SharedFramebuffer&) = delete;

    QSize size() const { return m_size; }
    // Adds the rects of a "painted" message (x, y, w, h: little-endian 32-bit each) to those waiting to be copied;
    // none is added when one of them does not lie inside the screen.
    std::expected<void, QString> addPainted(QByteArrayView rects);
    // Calls `copy` with each waiting rect and the address of its top left pixel, whose rows lie
    // size().width() * 4 bytes apart (bytes red, green, blue, ignored). True, and nothing waits any more, when
    // the viewer painted nothing while they were read; false keeps them waiting.
    bool copyWaiting(const std::function<void(QRect rect, const uchar* pixels)>& copy);

private:
    SharedFramebuffer(const uchar* mapping, qsizetype length, QSize size);
    const quint32* paintCount() const;

    const uchar* m_mapping = nullptr;
    qsizetype m_length = 0;
    QSize m_size;
    QRegion m_waiting;
};

} // namespace zarvo
