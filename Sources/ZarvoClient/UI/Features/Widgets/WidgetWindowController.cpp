#include "ZarvoClient/UI/Features/Widgets/WidgetWindowController.h"

#include "ZarvoClient/UI/Features/Widgets/WidgetWindow.h"
#include "ZarvoFoundation/InstalledInstance.h"

namespace zarvo {

WidgetWindowController::WidgetWindowController(const WidgetViewFactory& factory)
    : m_factory(factory)
{
}

WidgetWindowController::~WidgetWindowController() = default;

WidgetWindowController& WidgetWindowController::shared()
{
    return InstalledInstance<WidgetWindowController>::get();
}

void WidgetWindowController::open(const WidgetDescriptor& widget, WidgetPageModel& model)
{
    auto& stored = m_windows[widget.id];
    if (!stored)
        stored = std::make_unique<WidgetWindow>(widget, m_factory, model);
    stored->show();
    stored->raise();
    stored->activateWindow();
}

void WidgetWindowController::close(const QString& widgetId)
{
    const auto found = m_windows.find(widgetId);
    if (found == m_windows.end())
        return;
    found->second->close();
    m_windows.erase(found);
}

WidgetWindow* WidgetWindowController::window(const QString& widgetId) const
{
    const auto found = m_windows.find(widgetId);
    return found != m_windows.end() ? found->second.get() : nullptr;
}

} // namespace zarvo
