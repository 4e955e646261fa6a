#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <optional>

// The main window's remembered frame: its text form in the settings and where it opens.
namespace zarvo::WindowFrame {

// The scale frames are saved and read at: the primary screen's device pixels per unit (1 without a screen).
qreal currentScale();
// "x y width height scale": the frame and the screen's scale (device pixels per unit) it was saved at.
QString toText(const QRect& frame, qreal scale);
// Four whole numbers with a positive width and height, and the scale they were saved at. A frame saved at
// another scale than `scale` is none: its place and size mean another spot on the screen. Text from before
// the scale was kept (four numbers) is taken as it is.
std::optional<QRect> fromText(const QString& text, qreal scale);

// Where a window of the given size opens: at the saved place when a saved frame exists and a usable part
// of it (its top strip, where the window is grabbed) lies on one of the screens, moved as little as needed to
// lie wholly on that screen; otherwise centred on the primary screen. A size larger than that screen is cut
// to it.
QRect opening(
    const std::optional<QRect>& saved, const QSize& size, const QList<QRect>& screens, const QRect& primaryScreen);

// Where another window of the given size (cut to the screen) opens beside `anchor` (the main window), on
// `screen`, its screen: to its right when there is room, else to its left, a side where none of the `others`
// already stands first. Without room on either side it overlaps the anchor's left edge as little as the screen
// allows, since the main window's controls sit at its right. A place another window already holds is moved on
// down and away from the main window by a title bar's height until every title shows, shorter if the screen's
// foot is near.
QRect beside(const QRect& anchor, const QSize& size, const QRect& screen, const QList<QRect>& others = {});

// The window's size on a screen with `available` room: the design's size grown with the desktop's text
// (`textScale` is the desktop's normal text over the design's body text; never shrunk below the design), and
// no larger than the room.
QSize fitted(const QSize& design, qreal textScale, const QRect& available);

} // namespace zarvo::WindowFrame
