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

bool isTransitional(const QString& label)
{
    const QString word = label.toUpper();
    return word == u"CONNECTING" || word == u"DISCONNECTING";
}

VisualState targetVisual(ConnectionState status, const QString& label)
{
    if (isTransitional(label) || status == ConnectionState::connecting)
        return { 255, 187, 76, 0.82 };
    if (status == ConnectionState::connected)
        return { 82, 232, 255, 1.0 };
    return { 145, 158, 173, 0 };
}

qreal pulseGroupOpacity(ConnectionState status, const QString& label)
{
    return status == ConnectionState::disconnected && !isTransitional(label) ? 0 : 1;
}

PulseRing pulseRing(int k, qreal pulsePhase)
{
    const qreal t = k / 3.0 + pulsePhase;
    const qreal f = t - std::floor(t);
    return { 0.82 + 0.5 * f, (1 - f) * 0.38 };
}

qreal glyphOpacity(ConnectionState status, const QString& label)
{
    const bool underWay
        = status == ConnectionState::connected || status == ConnectionState::connecting || isTransitional(label);
    return underWay ? 1.0 : 0.82;
}

qreal contentOpacity(ConnectionState status, const QString& label, bool isDisabled)
{
    return isDisabled && !isTransitional(label) && status != ConnectionState::connecting ? 0.45 : 1.0;
}

} // namespace zarvo::PowerButtonVisual
