#pragma once

#include "ZarvoClient/UI/Features/Widgets/WidgetRegistry.h"
#include "ZarvoClient/UI/Features/Widgets/WidgetSettings.h"

#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <set>

namespace zarvo {

class WidgetPageModel;
class WidgetViewFactory;
class WidgetWindow;

// The one owner of the widget windows: one per widget id, built on first opening once its saved frame is read
// (so it appears where it was), kept while hidden, released when the widget is switched off; and of the widgets'
// settings, which outlive the windows so that what they write as they go is written. GUI thread only.
class WidgetWindowController final
{
public:
    explicit WidgetWindowController(const WidgetViewFactory& factory);
    ~WidgetWindowController();
    WidgetWindowController(const WidgetWindowController&) = delete;
    WidgetWindowController& operator=(const WidgetWindowController&) = delete;

    // The instance the composition root installed.
    static WidgetWindowController& shared();

    // Brings the widget's window forward and activates it, building the window when there is none; `model`
    // outlives the window.
    void open(const WidgetDescriptor& widget, WidgetPageModel& model);
    // Closes the widget's window and releases it; the next opening builds a new one at the saved frame.
    void close(const QString& widgetId);

    const std::map<QString, std::unique_ptr<WidgetWindow>>& windows() const { return m_windows; }
    WidgetWindow* window(const QString& widgetId) const;
    WidgetSettings& settings() { return m_settings; }

private:
    void bringForward(WidgetWindow& window);

    const WidgetViewFactory& m_factory;
    WidgetSettings m_settings;
    std::map<QString, std::unique_ptr<WidgetWindow>> m_windows;
    // Ids whose saved frame is being read; a close meanwhile drops the opening.
    std::set<QString> m_opening;
    QObject m_context; // drops the frames' answers once this goes
};

} // namespace zarvo
