#pragma once

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QPoint>

namespace zarvo {

// The remote screen as the viewer's frame messages describe it: "resize" starts a new black image, "rect"
// paints RGBA pixels into it, "jpeg" replaces it with a whole screen (a desktop shared through its portal),
// "cursor" and "cursor_pos" set the pointer drawn over it.
class FrameComposer final
{
public:
    // False when the message does not fit the image or its payload (a rect or pointer position outside the
    // screen, a hotspot outside its cursor); the image is then unchanged.
    bool apply(const QJsonObject& header, const QByteArray& payload);
    bool hasImage() const { return !m_screen.isNull(); }
    // The screen with the pointer, as JPEG; empty before the first resize.
    QByteArray jpeg(int quality = 80) const;

private:
    QImage m_screen;
    QImage m_cursor;
    QPoint m_hotspot;
    QPoint m_cursorPosition;
    bool m_cursorHidden = false;
};

} // namespace zarvo
