#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QWidget>

#include <cstdio>

namespace zarvo {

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

    // The first paint of any widget of the window: content that paints opaquely over the whole window spares
    // the window itself its paint.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->window() == parent()) {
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
