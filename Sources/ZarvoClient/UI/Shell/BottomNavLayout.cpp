#include "ZarvoClient/UI/Shell/BottomNavLayout.h"

#include <algorithm>

namespace zarvo::BottomNavLayout {

int activeIndex(AppPage current)
{
    const AppPage shown = current == AppPage::notifications ? AppPage::settings : current;
    const auto found = std::ranges::find(pageSlots, shown, &Slot::page);
    return found == pageSlots.end() ? 0 : int(found - pageSlots.begin());
}

qreal activeX(qreal width, int index)
{
    return width / qreal(pageSlots.size()) * (index + 0.5);
}

Surface surface(qreal width, qreal activeX)
{
    const qreal halfNotch = (bubbleSize + cutGap + cutGap + 2) / 2;
    const qreal left = std::max<qreal>(0, activeX - halfNotch + 1);
    const qreal right = std::max<qreal>(0, width - activeX - halfNotch + 1);
    return { left, right, width - right };
}

AppRoute route(AppPage slotPage)
{
    return slotPage == AppPage::profile ? AppRoute::accounts() : AppRoute::app(slotPage);
}

} // namespace zarvo::BottomNavLayout
