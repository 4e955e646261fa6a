#pragma once

#include "ZarvoClient/UI/Features/Widgets/WidgetRegistry.h"

#include <QWidget>

namespace zarvo {

class WidgetPageModel;
class WidgetViewFactory;

// The content of a widget window: a header bar with the widget's symbol and name (the assistant draws its
// own), then the widget's view filling the rest, all on the theme's background.
class WidgetHost final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WidgetHost)

public:
    WidgetHost(const WidgetDescriptor& widget, const WidgetViewFactory& factory, WidgetPageModel& model,
        QWidget* parent = nullptr);

    const WidgetDescriptor& widget() const { return m_widget; }
    // The header bar, or null for the assistant.
    QWidget* header() const { return m_header; }
    QWidget* view() const { return m_view; }

    // The assistant draws its own header.
    static bool showsHeader(const QString& widgetId);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const WidgetDescriptor m_widget;
    QWidget* m_header = nullptr;
    QWidget* m_view = nullptr;
};

} // namespace zarvo
