/*
 * Blurs by running averages: a window slides along each row or column, adding the pixel that
 * enters and dropping the one that leaves, so a step costs the same at any radius. Rows and
 * columns take turns, three times over.
 */
#include "ZarvoClient/UI/Components/ImageBlur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zarvo::ImageBlur {

namespace {

// One box pass of half-width r along rows (or columns), on four 8-bit channels.
void boxPass(QImage& image, int r, bool vertical)
{
    const int length = vertical ? image.height() : image.width();
    const int lines = vertical ? image.width() : image.height();
    std::vector<int> line(std::size_t(length) * 4);
    const int window = 2 * r + 1;
    for (int l = 0; l < lines; ++l) {
        for (int i = 0; i < length; ++i) {
            // The line is copied out first because the results overwrite the same pixels.
            const QRgb pixel = vertical ? reinterpret_cast<const QRgb*>(image.constScanLine(i))[l]
                                        : reinterpret_cast<const QRgb*>(image.constScanLine(l))[i];
            line[std::size_t(i) * 4 + 0] = qAlpha(pixel);
            line[std::size_t(i) * 4 + 1] = qRed(pixel);
            line[std::size_t(i) * 4 + 2] = qGreen(pixel);
            line[std::size_t(i) * 4 + 3] = qBlue(pixel);
        }
        int sums[4] = { 0, 0, 0, 0 };
        // Pixels outside count as transparent, yet the divisor stays the full window, so edges
        // fade: with r = 1, an opaque row's first alpha is 510 / 3 = 170.
        const auto at = [&](int i, int c) { return (i < 0 || i >= length) ? 0 : line[std::size_t(i) * 4 + c]; };
        for (int i = -r; i <= r; ++i)
            for (int c = 0; c < 4; ++c)
                sums[c] += at(i, c);
        for (int i = 0; i < length; ++i) {
            const QRgb blurred = qRgba(sums[1] / window, sums[2] / window, sums[3] / window, sums[0] / window);
            if (vertical)
                reinterpret_cast<QRgb*>(image.scanLine(i))[l] = blurred;
            else
                reinterpret_cast<QRgb*>(image.scanLine(l))[i] = blurred;
            // Moves the window on to i + 1: with r = 2 and i = 5, pixel 8 enters and pixel 3
            // leaves.
            for (int c = 0; c < 4; ++c)
                sums[c] += at(i + r + 1, c) - at(i - r, c);
        }
    }
}

} // namespace

void blur(QImage& image, qreal radius)
{
    if (radius <= 0 || image.isNull())
        return;
    // Premultiplied, so the colour of transparent pixels does not bleed into the average.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Three box passes of this half-width come close to a gaussian whose deviation is the radius.
    const int r = std::max(1, int(std::lround(radius * 0.85)));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(image, r, false);
        boxPass(image, r, true);
    }
}

} // namespace zarvo::ImageBlur
