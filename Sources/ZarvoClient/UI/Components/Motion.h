#pragma once

#include <QEasingCurve>

// The animation curves of the views: the standard ease curves as cubic Béziers.
namespace zarvo::Motion {

QEasingCurve easeOut();
QEasingCurve easeInOut();

} // namespace zarvo::Motion
