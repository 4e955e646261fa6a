#pragma once

#include "ZarvoClient/UI/Components/ConnectionState.h"

#include <QColor>

// The rules of the power button's look, apart from the widget so they can be checked without one.
namespace zarvo::PowerButtonVisual {

// The state colour as 0-255 components and the strength of its glow (0-1).
struct VisualState
{
    double red = 0;
    double green = 0;
    double blue = 0;
    double glow = 0;

    bool operator==(const VisualState&) const = default;
    QColor colour(qreal opacity) const;
    VisualState interpolated(const VisualState& to, double progress) const;
};

// Amber while a connection is being made or torn down, cyan with full glow for connected, else grey without glow.
VisualState targetVisual(ConnectionState status, bool isDisconnecting);

// Opacity of the group of pulse rings: hidden only while disconnected and not disconnecting.
qreal pulseGroupOpacity(ConnectionState status, bool isDisconnecting);

struct PulseRing
{
    qreal diameterFactor; // of the button's diameter
    qreal opacity;
};
// Ring k (0, 1, 2) at the phase of the pulse loop (0-1).
PulseRing pulseRing(int k, qreal pulsePhase);

// Opacity of the power glyph: full while connected or under way, else 0.82.
qreal glyphOpacity(ConnectionState status, bool isDisconnecting);

// Opacity of the whole button: 0.45 when disabled, unless a connection is being made or torn down.
qreal contentOpacity(ConnectionState status, bool isDisconnecting, bool isDisabled);

} // namespace zarvo::PowerButtonVisual
