#pragma once

#include <QPainterPath>
#include <QSizeF>
#include <QString>

// SVG path data to a painter path, scaled uniformly and centred into a target size (y stays downwards).
// Covers move, line, horizontal and vertical line, cubic and smooth cubic curves and close, absolute and
// relative. Arcs and quadratic curves are recognised but skipped, each one logged to the error log.
// Malformed numbers and incomplete argument groups are skipped silently; parsing never fails.
namespace zarvo::SVGPath {

QPainterPath parse(const QString& pathData, const QSizeF& viewBox, const QSizeF& fitting);

} // namespace zarvo::SVGPath
