#pragma once

#include "ZarvoClient/UI/Model/AppRoute.h"

#include <QString>

#include <array>

// The geometry and routing rules of the bottom navigation bar, apart from the widget so each can be
// checked on its own.
namespace zarvo::BottomNavLayout {

constexpr qreal barHeight = 94;
constexpr qreal bubbleSize = 62;
constexpr qreal bubbleTop = -6;
constexpr qreal cutGap = 6;
constexpr qreal surfaceTop = 18;
constexpr qreal shoulderRadius = 18;
constexpr qreal outerRadius = 13;
constexpr qreal inactiveIconTop = 56 - bubbleSize / 2;
constexpr qreal activeTitleTop = 68;
constexpr qreal inactiveTitleTop = 86;

struct Slot
{
    AppPage page;
    const char* symbol;
};

// Left to right; the notifications page has no slot of its own.
constexpr std::array<Slot, 5> pageSlots { {
    { AppPage::profile, "person.crop.circle" },
    { AppPage::settings, "gearshape" },
    { AppPage::network, "globe" },
    { AppPage::widgets, "square.grid.2x2" },
    { AppPage::files, "paperplane" },
} };

// The slot that carries the bubble: notifications counts as settings, a page without a slot as the first.
int activeIndex(AppPage current);
// The bubble's centre for the slot in a bar of the width.
qreal activeX(qreal width, int index);

// The two pieces of the surface either side of the notch around the bubble's centre.
struct Surface
{
    qreal leftWidth;
    qreal rightWidth;
    qreal rightX;
};
Surface surface(qreal width, qreal activeX);

// Where a tap on the slot of the page leads: the profile slot to the account gate, others to their page.
AppRoute route(AppPage slotPage);

} // namespace zarvo::BottomNavLayout
