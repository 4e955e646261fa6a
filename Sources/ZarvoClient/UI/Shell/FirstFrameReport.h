#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QWidget>

#include <cstdio>

namespace zarvo {

// Whether `event` is a paint of any widget of `window`: content that paints opaquely over the whole window
// spares the window itself its paint, so the window's own paint may never come.
inline bool isPaintInWindow(const QObject* window, QObject* watched, const QEvent* event)
{
    return event->type() == QEvent::Paint && watched->isWidgetType()
        && static_cast<QWidget*>(watched)->window() == window;
}

// Writes "first frame" to standard output once the window has painted for the first time, when
// ZARVO_REPORT_FIRST_FRAME is set: the start-up benchmark times the launch to that line. Header-only, so a bare
// window measured beside the client reports the same moment the same way.
class FirstFrameReport final : public QObject
{
public:
    static void watch(QWidget& window)
    {
        if (qEnvironmentVariableIsSet("ZARVO_REPORT_FIRST_FRAME"))
            QCoreApplication::instance()->installEventFilter(new FirstFrameReport(&window));
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (isPaintInWindow(parent(), watched, event)) {
            QCoreApplication::instance()->removeEventFilter(this);
            // Queued, so the line follows the painted frame's flush to the screen.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    std::fputs("first frame\n", stdout);
                    std::fflush(stdout);
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    explicit FirstFrameReport(QObject* parent)
        : QObject(parent)
    {
    }
};

} // namespace zarvo
