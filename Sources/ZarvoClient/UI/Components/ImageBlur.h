#pragma once

#include <QImage>

// A soft gaussian-like blur for glows and shadows painted by the views.
namespace zarvo::ImageBlur {

// Blurs the image in place (converted to premultiplied ARGB32) with three box passes approximating a
// gaussian of the given radius in pixels. Radius 0 leaves the image as it is.
void blur(QImage& image, qreal radius);

} // namespace zarvo::ImageBlur
