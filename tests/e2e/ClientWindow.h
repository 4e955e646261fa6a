#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <cstdlib>

namespace zarvo::test {

// Where things are in the client's fixed-size window, measured on its first screenshots.
struct Spot
{
    int x;
    int y;
};
constexpr Spot enterButton { 458, 37 };
constexpr Spot powerButton { 250, 235 };
// The power glyph inside the button.
inline const QRect glyphArea(215, 203, 70, 65);
inline const QColor connectedGlyph(82, 232, 255);
inline const QColor disconnectedGlyph(145, 158, 173);

// Whether some pixel of the area has the colour, give or take what antialiasing and blending change.
inline bool shows(const QImage& image, const QRect& area, const QColor& colour)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) < 24 && std::abs(pixel.green() - colour.green()) < 24
                && std::abs(pixel.blue() - colour.blue()) < 24)
                return true;
        }
    return false;
}

} // namespace zarvo::test
