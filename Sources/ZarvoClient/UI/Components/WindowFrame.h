#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <optional>

// The main window's remembered frame: its text form in the settings and where it opens.
namespace zarvo::WindowFrame {

// "x y width height".
QString toText(const QRect& frame);
// Four whole numbers with a positive width and height; anything else has no frame.
std::optional<QRect> fromText(const QString& text);

// Where a window of the given size opens: at the saved place when a saved frame exists and a usable part
// of it (its top strip, where the window is grabbed) lies on one of the screens, moved as little as needed to
// lie wholly on that screen; otherwise centred on the primary screen.
QRect opening(
    const std::optional<QRect>& saved, const QSize& size, const QList<QRect>& screens, const QRect& primaryScreen);

// The window's size on a screen with `available` room: the design's size grown with the desktop's text
// (`textScale` is the desktop's normal text over the design's body text; never shrunk below the design), and
// no larger than the room.
QSize fitted(const QSize& design, qreal textScale, const QRect& available);

} // namespace zarvo::WindowFrame
