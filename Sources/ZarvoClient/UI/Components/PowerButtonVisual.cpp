#include "ZarvoClient/UI/Components/PowerButtonVisual.h"

#include <cmath>

namespace zarvo::PowerButtonVisual {

QColor VisualState::colour(qreal opacity) const
{
    return QColor::fromRgbF(
        float(red / 255.0), float(green / 255.0), float(blue / 255.0), float(std::clamp(opacity, 0.0, 1.0)));
}

VisualState VisualState::interpolated(const VisualState& to, double progress) const
{
    const auto mix = [progress](double from, double target) { return from + (target - from) * progress; };
    return { mix(red, to.red), mix(green, to.green), mix(blue, to.blue), mix(glow, to.glow) };
}

namespace {
// A connection being made or torn down.
bool underWay(ConnectionState status, bool isDisconnecting)
{
    return isDisconnecting || status == ConnectionState::connecting;
}
} // namespace

VisualState targetVisual(ConnectionState status, bool isDisconnecting)
{
    if (underWay(status, isDisconnecting))
        return { 255, 187, 76, 0.82 };
    if (status == ConnectionState::connected)
        return { 82, 232, 255, 1.0 };
    return { 145, 158, 173, 0 };
}

qreal pulseGroupOpacity(ConnectionState status, bool isDisconnecting)
{
    return status == ConnectionState::disconnected && !isDisconnecting ? 0 : 1;
}

PulseRing pulseRing(int k, qreal pulsePhase)
{
    const qreal t = k / 3.0 + pulsePhase;
    const qreal f = t - std::floor(t);
    return { 0.82 + 0.5 * f, (1 - f) * 0.38 };
}

qreal glyphOpacity(ConnectionState status, bool isDisconnecting)
{
    return status == ConnectionState::connected || underWay(status, isDisconnecting) ? 1.0 : 0.82;
}

qreal contentOpacity(ConnectionState status, bool isDisconnecting, bool isDisabled)
{
    return isDisabled && !underWay(status, isDisconnecting) ? 0.45 : 1.0;
}

} // namespace zarvo::PowerButtonVisual
