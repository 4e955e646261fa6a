#pragma once

#include "ZarvoClient/RemoteDesktop/SharedFramebuffer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QJsonObject>
#include <QPoint>
#include <QSize>

#include <optional>

namespace zarvo {

// The remote screen as the viewer's frame messages describe it: "resize" starts a new black image,
// "shared_screen" starts one the viewer draws in shared memory and "painted" names the rects of it to copy,
// "jpeg" replaces it with a whole screen (a desktop shared through its portal), "cursor" and "cursor_pos" set the
// pointer drawn over it.
class FrameComposer final
{
public:
    // False when the message does not fit the image or its payload (a painted rect or pointer position outside
    // the screen, a hotspot outside its cursor); the image is then unchanged.
    bool apply(const QJsonObject& header, QByteArrayView payload);
    // A "shared_screen" message with the descriptor of its memory file (taken, closed when refused or replaced).
    bool share(const QJsonObject& header, int descriptor);
    // A copy from the shared screen was painted into while it ran and waits to be taken again: the screen is
    // between two states.
    bool isMidCopy() const { return m_sharedTorn; }
    // Painted rects or a whole screen were copied since the last prepareForChanges() and nothing is half-painted over
    // it: the screen is one the remote side showed and has not been handed out.
    bool hasNewScreen() const { return m_painted && !isMidCopy(); }
    bool hasImage() const { return !m_image.isEmpty(); }
    // The screen with the pointer as an image file (BMP, top row first); empty before the first resize. The
    // screen is kept in that form and the pointer drawn into it, so this costs no encoding and no copy: the
    // answer shares the composer's bytes until prepareForChanges() or the next message.
    QByteArray encoded();
    // Gives the composer a screen of its own again after encoded(): the copy that the handed-out image needs is
    // made now, while the frames' thread waits for the next message, rather than when that message arrives.
    void prepareForChanges();

private:
    void startScreen(QSize size);
    uchar* pixelsAt(int x, int y);
    // The screen's pixels as an image over the composer's own bytes.
    QImage screen();
    bool copyShared(QByteArrayView rects);
    void drawCursor();
    void eraseCursor();

    static constexpr qsizetype pixelsOffset = 64;

    QSize m_size;
    QByteArray m_image; // the BMP header, then the screen's rows of 0xffRRGGBB words
    QImage m_cursor;
    QPoint m_hotspot;
    QPoint m_cursorPosition;
    bool m_cursorHidden = false;
    QImage m_underCursor; // what the drawn pointer covers; null while none is drawn
    QPoint m_underCursorAt;
    std::optional<SharedFramebuffer> m_shared;
    bool m_sharedTorn = false; // the last copy from it was painted into
    bool m_painted = false; // painted rects or a whole screen since the last hand-out
};

} // namespace zarvo
