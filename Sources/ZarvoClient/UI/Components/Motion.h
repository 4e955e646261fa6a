#pragma once

#include <QEasingCurve>
#include <QPointF>

// The animation curves of the views: the standard ease curves as cubic Béziers.
namespace zarvo::Motion {

QEasingCurve easeOut();
QEasingCurve easeInOut();
// A cubic Bézier timing curve from (0, 0) to (1, 1) with the two control points; a control point above 1
// overshoots.
QEasingCurve cubic(QPointF first, QPointF second);

} // namespace zarvo::Motion
