#pragma once

#include "ZarvoClient/Core/QKDActivity.h"
#include "ZarvoClient/UI/Model/AppRoute.h"

#include <QColor>

#include <array>

// The decisions of the top bar's look, apart from the widgets.
namespace zarvo::TopBarStyle {

// The hairline under the bar shows on every route but the network page.
bool showsBottomRule(const AppRoute& route);

// The sweep of a transfer's phase: three gradient stops left to right and the glow.
struct ActivityColours
{
    std::array<QColor, 3> stops;
    QColor glow;
};
// Amber while a send waits for its answer, green while receiving, blue while sending (and otherwise).
ActivityColours activityColours(QKDActivity activity);

// Glyph colours: white under the pointer, pale otherwise, both at 3:1 or more against the bar.
QColor glyphColour(bool hovering);

} // namespace zarvo::TopBarStyle
