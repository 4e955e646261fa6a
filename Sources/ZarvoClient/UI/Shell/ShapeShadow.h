#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>

class QPainter;

namespace zarvo::ShapeShadow {

// Paints the soft shadow (or glow) of the shape: the shape filled in the colour, blurred by the radius
// in points and moved by the offset. The shape itself is not painted.
void paint(QPainter& painter, const QPainterPath& shape, const QColor& colour, qreal radius, QPointF offset = {});

} // namespace zarvo::ShapeShadow
