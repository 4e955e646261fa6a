/*
 * Builds easing curves from a single Bézier segment each.
 */
#include "ZarvoClient/UI/Components/Motion.h"

#include <QPointF>

namespace zarvo::Motion {

QEasingCurve cubic(QPointF first, QPointF second)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // Qt starts the spline at (0, 0) and needs its end at (1, 1).
    curve.addCubicBezierSegment(first, second, QPointF(1, 1));
    return curve;
}

QEasingCurve easeOut()
{
    return cubic({ 0, 0 }, { 0.58, 1 });
}

QEasingCurve easeInOut()
{
    return cubic({ 0.42, 0 }, { 0.58, 1 });
}

} // namespace zarvo::Motion
