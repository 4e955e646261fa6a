#pragma once

#include "ZarvoClient/UI/Features/Widgets/WidgetRegistry.h"
#include "ZarvoFoundation/SerialQueue.h"

#include <QStringList>
#include <QWidget>

class QCheckBox;
class QVBoxLayout;

namespace zarvo {

class WidgetPageModel;
class WidgetViewFactory;
class WidgetWindowController;

// The page that switches the widgets on and off: "Always visible", then one card per listed widget in
// registry order. Switching a row on opens its window, off closes and releases it; the switched-on ids are
// kept whole in "zarvo.widgets.active". Rows follow the model while the page is shown. GUI thread only.
class WidgetsPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WidgetsPage)

public:
    // Reads "zarvo.widgets.active" and "zarvo.widgets.alwaysVisible" once, through the windows' settings; the rows
    // and the switch follow once they are read (loaded()).
    WidgetsPage(WidgetPageModel& model, WidgetWindowController& windows, const WidgetViewFactory& factory,
        QWidget* parent = nullptr);

    // The switched-on ids, unknown ones included, in the order they were stored or switched on.
    const QStringList& active() const { return m_active; }
    bool alwaysVisible() const { return m_alwaysVisible; }
    bool loaded() const { return m_loaded; }
    // The ids of the rows shown, top to bottom.
    QStringList rowIds() const;
    // The card shown for a listed widget, or null.
    QWidget* shownRow(const QString& widgetId) const;
    // A new card for the widget as the page draws it now; the caller owns it.
    QWidget* row(const WidgetDescriptor& widget);

    // The actions behind a row's controls and the switch, reachable for tests as the controls are.
    void toggle(const WidgetDescriptor& widget);
    void open(const WidgetDescriptor& widget);
    void clearData(const WidgetDescriptor& widget);
    void setAlwaysVisible(bool on);

private:
    void rebuildRows();
    // Gives the focus to the control `name` of the widget's card, else to its add or remove button.
    void refocus(const QString& widgetId, const QString& name);

    WidgetPageModel& m_model;
    WidgetWindowController& m_windows;
    const WidgetViewFactory& m_factory;
    QStringList m_active;
    bool m_alwaysVisible = true;
    bool m_loaded = false;
    QCheckBox* m_alwaysVisibleSwitch = nullptr;
    QVBoxLayout* m_rows = nullptr;
    // The browser's lookup on PATH and its start.
    SerialQueue m_launches { "Widgets.extension" };
};

} // namespace zarvo
