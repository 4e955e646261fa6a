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
    if (WidgetWindow* shown = window(widget.id)) {
        bringForward(*shown);
        return;
    }
    if (!m_opening.insert(widget.id).second)
        return;
    m_settings.readFrame(&m_context, WidgetWindow::frameKey(widget.id), [this, widget, &model](const QString& saved) {
        if (m_opening.erase(widget.id) == 0)
            return;
        auto& stored = m_windows[widget.id];
        stored = std::make_unique<WidgetWindow>(widget, m_factory, model, saved, m_settings);
        bringForward(*stored);
    });
}

void WidgetWindowController::bringForward(WidgetWindow& window)
{
    window.show();
    window.raise();
    window.activateWindow();
}

void WidgetWindowController::close(const QString& widgetId)
{
    m_opening.erase(widgetId);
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
