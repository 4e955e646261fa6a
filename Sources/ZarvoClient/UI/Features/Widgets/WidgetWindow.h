#pragma once

#include "ZarvoClient/UI/Features/Widgets/WidgetRegistry.h"

#include <QWidget>

class QTimer;

namespace zarvo {

class WidgetHost;
class WidgetPageModel;
class WidgetViewFactory;

// The top-level window of one widget: closable, resizable and maximisable but not minimisable, at the
// ordinary level, hidden (never deleted) by its close button. Its frame is kept under "zarvo.widget.<id>".
class WidgetWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WidgetWindow)

public:
    // Opens at the saved frame, or centred at 500 points by the descriptor's height.
    WidgetWindow(const WidgetDescriptor& widget, const WidgetViewFactory& factory, WidgetPageModel& model);
    ~WidgetWindow() override;

    WidgetHost* host() const { return m_host; }

    // "zarvo.widget." followed by the widget id.
    static QString frameKey(const QString& widgetId);
    // The window's first frame: the saved one's size (at least the minimum) at its place when that lies on
    // a screen, else that size centred on the primary screen; without a saved frame the default size.
    static QRect openingFrame(const WidgetDescriptor& widget, const QString& savedText, const QList<QRect>& screens,
        const QRect& primaryScreen);

    void saveFrame();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void frameChanged();

    const QString m_frameKey;
    WidgetHost* m_host;
    // A drag moves or resizes the window many times a second; the settings are written once it is still.
    QTimer* m_saveTimer;
};

} // namespace zarvo
