/*
 * Fills the shape into a transparent off-screen image, blurs that and draws it through the
 * caller's painter, at the device's pixel density.
 */
#include "ZarvoClient/UI/Shell/ShapeShadow.h"

#include "ZarvoClient/UI/Components/ImageBlur.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include <cmath>

namespace zarvo::ShapeShadow {

void paint(QPainter& painter, const QPainterPath& shape, const QColor& colour, qreal radius, QPointF offset)
{
    const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Room for the blur to spread on each side: a radius of 7 adds 14.
    const qreal margin = std::ceil(radius * 2);
    const QRectF area = shape.boundingRect().adjusted(-margin, -margin, margin, margin);
    QImage image((area.size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    // An empty size or a failed allocation gives a null image, which cannot be painted on.
    if (image.isNull())
        return;
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    {
        QPainter shadow(&image);
        shadow.setRenderHint(QPainter::Antialiasing);
        shadow.translate(-area.topLeft());
        shadow.fillPath(shape, colour);
    }
    ImageBlur::blur(image, radius * scale);
    painter.drawImage(area.topLeft() + offset, image);
}

} // namespace zarvo::ShapeShadow
