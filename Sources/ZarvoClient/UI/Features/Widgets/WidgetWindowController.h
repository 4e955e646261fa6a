#pragma once

#include "ZarvoClient/UI/Features/Widgets/WidgetRegistry.h"

#include <QString>

#include <map>
#include <memory>

namespace zarvo {

class WidgetPageModel;
class WidgetViewFactory;
class WidgetWindow;

// The one owner of the widget windows: one per widget id, built on first opening, kept while hidden,
// released when the widget is switched off. GUI thread only.
class WidgetWindowController final
{
public:
    explicit WidgetWindowController(const WidgetViewFactory& factory);
    ~WidgetWindowController();
    WidgetWindowController(const WidgetWindowController&) = delete;
    WidgetWindowController& operator=(const WidgetWindowController&) = delete;

    // The instance the composition root installed.
    static WidgetWindowController& shared();

    // Brings the widget's window forward and activates it, building the window when there is none.
    void open(const WidgetDescriptor& widget, WidgetPageModel& model);
    // Closes the widget's window and releases it; the next opening builds a new one at the saved frame.
    void close(const QString& widgetId);

    const std::map<QString, std::unique_ptr<WidgetWindow>>& windows() const { return m_windows; }
    WidgetWindow* window(const QString& widgetId) const;

private:
    const WidgetViewFactory& m_factory;
    std::map<QString, std::unique_ptr<WidgetWindow>> m_windows;
};

} // namespace zarvo
