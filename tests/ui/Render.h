#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

class QWidget;

namespace zarvo::test {

enum class Backdrop { shell, none };

// Grabs the widget offscreen, writes it to the build folder's renders/<name>.png (over the shell
// background, so it reads like the client, or as it is) and returns the raw grab for pixel checks.
QImage render(QWidget& widget, const QString& name, Backdrop backdrop = Backdrop::shell);

// Colour of one pixel without premultiplication.
QColor pixel(const QImage& image, int x, int y);
// Components within `tolerance` of each other (alpha ignored).
bool near(const QColor& actual, const QColor& expected, int tolerance = 24);
// How many pixels of the area are opaque beyond `minimumAlpha` and near the colour.
int countNear(const QImage& image, const QRect& area, const QColor& colour, int minimumAlpha = 60, int tolerance = 40);

} // namespace zarvo::test
