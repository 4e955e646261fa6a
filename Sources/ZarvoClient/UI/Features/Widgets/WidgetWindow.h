#pragma once

#include "ZarvoClient/UI/Features/Widgets/WidgetRegistry.h"

#include <QWidget>

#include <optional>

class QTimer;

namespace zarvo {

class WidgetHost;
class WidgetPageModel;
class WidgetSettings;
class WidgetViewFactory;

// The top-level window of one widget: closable, resizable and maximisable but not minimisable, at the
// ordinary level, hidden (never deleted) by its close button, with the window manager's frame on the screen. Its
// frame is kept under "zarvo.widget.<id>".
class WidgetWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WidgetWindow)

public:
    // Opens at `savedFrame` (the text kept under frameKey(), read by whoever makes the window), or centred at 500
    // points by the descriptor's height; its frame is written through `settings`, which outlives it.
    WidgetWindow(const WidgetDescriptor& widget, const WidgetViewFactory& factory, WidgetPageModel& model,
        const QString& savedFrame, WidgetSettings& settings);
    ~WidgetWindow() override;

    WidgetHost* host() const { return m_host; }

    // "zarvo.widget." followed by the widget id.
    static QString frameKey(const QString& widgetId);
    // Where the window may open: the screens' available areas, the primary one's, their scale, the main
    // window's frame when it is shown and the frames of the widget windows shown.
    struct Screens
    {
        QList<QRect> screens;
        QRect primaryScreen;
        qreal scale = 1;
        std::optional<QRect> mainWindow {};
        QList<QRect> widgetWindows {};
    };
    // The window's first frame, always within a screen's available area: the saved one's size (at least the
    // minimum) at its place when that lies on a screen and was saved at this scale, else that size centred on
    // the primary screen; without a saved frame the default size beside the main window, on its screen, so the
    // window does not hide it, cascaded from the widget windows already there.
    static QRect openingFrame(const WidgetDescriptor& widget, const QString& savedText, const Screens& where);

    void saveFrame();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void frameChanged();
    void fitOpeningFrame();

    const QString m_frameKey;
    WidgetSettings& m_settings;
    WidgetHost* m_host;
    // A drag moves or resizes the window many times a second; the settings are written once it is still.
    QTimer* m_saveTimer;
    // The frame's thickness has been known and the whole frame placed on the screen.
    bool m_framePlaced = false;
};

} // namespace zarvo
