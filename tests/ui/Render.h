#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QStringList>

class QWidget;

namespace zarvo::test {

enum class Backdrop { shell, none };

// Grabs the widget offscreen, writes it to the build folder's renders/<name>.png (over the shell
// background, so it reads like the client, or as it is) and returns the raw grab for pixel checks. Every render
// also checks the look: no control of the view off the dark theme, no icon missing.
QImage render(QWidget& widget, const QString& name, Backdrop backdrop = Backdrop::shell);

// The contrast ratio of two colours, 1 to 21, by their relative luminance (alpha ignored).
double contrast(const QColor& one, const QColor& other);
// Colour of one pixel without premultiplication.
QColor pixel(const QImage& image, int x, int y);
// Components within `tolerance` of each other (alpha ignored).
bool near(const QColor& actual, const QColor& expected, int tolerance = 24);
// How many pixels of the area are opaque beyond `minimumAlpha` and near the colour.
int countNear(const QImage& image, const QRect& area, const QColor& colour, int minimumAlpha = 60, int tolerance = 40);

// The icons views asked for that the tree lacks, as the error log names them so far.
QStringList missingIcons();
// The share of the image's pixels that are light grey or white, as a light desktop's native controls paint.
double lightShare(const QImage& image);
// The visible controls inside `root` (buttons, switches, scroll bars, fields, lists, menus, dialogs) that paint
// mostly light grey or white over the dark window, by object name (or class): empty when all follow the theme.
// A check box counts by its indicator, every other control by its whole area.
QStringList lightControls(QWidget& root);

// The controls inside `root` that Tab reaches (shown and enabled) whose focus is not seen: focusing one must turn
// a line at least 2 pixels thick on each of its four sides, and round at least half its edge, to colours at 3:1
// or more against what was there. By object name (or class) with what was measured; empty when every control
// shows its focus. Shows and activates the root's window first.
QStringList controlsWithoutFocusRing(QWidget& root);

// The names a screen reader says for more than one of the controls inside `root` that Tab reaches, and those
// controls it says no name for.
QStringList repeatedNames(QWidget& root);

// Walks Tab with the keyboard's real focus through the controls inside `root`, shown in its window, from the
// first: each step that goes back up the screen (to a control above, or left of one on the same line) as
// "from → to" with their places, a control Tab never reaches, or Tab staying put. Places count as the layout
// puts them: inside a scrolled area as if unscrolled, and no lower than the area's foot against what is outside.
QStringList tabStepsAgainstTheScreen(QWidget& root);

} // namespace zarvo::test
