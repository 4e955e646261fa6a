#include "ZarvoClient/UI/Components/Motion.h"

#include <QPointF>

namespace zarvo::Motion {

namespace {
QEasingCurve bezier(QPointF first, QPointF second)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(first, second, QPointF(1, 1));
    return curve;
}
} // namespace

QEasingCurve easeOut()
{
    return bezier({ 0, 0 }, { 0.58, 1 });
}

QEasingCurve easeInOut()
{
    return bezier({ 0.42, 0 }, { 0.58, 1 });
}

} // namespace zarvo::Motion
