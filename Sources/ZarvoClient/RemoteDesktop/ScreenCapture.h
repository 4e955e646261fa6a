#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <mutex>

class QTimer;

namespace zarvo {

// This computer's screen for the host side of a session: grabs the X screen at an interval and hands each
// image over as JPEG at quality 60. Capturing under Wayland would need the desktop portal's stream, which is not
// read; there the capture yields nothing and says so once in the log.
class ScreenCapture final : public QObject
{
    Q_OBJECT

public:
    using OnFrame = std::function<void(const QByteArray& jpeg)>;

    // Whether this screen may be shared: the desktop portal's answer where a portal runs, else whether the X
    // display opens. Asks afresh each time without blocking; `done` runs on `context`'s thread unless it goes first.
    static void hasPermission(QObject* context, std::function<void(bool granted)> done);
    // The desktop's screen-sharing settings.
    static void openPermissionSettings();
    // One image of the primary screen; empty when there is none to grab.
    static QByteArray captureJpeg();

    // Starts grabbing on the GUI thread; a running capture is replaced.
    void start(OnFrame onFrame, std::chrono::milliseconds interval = std::chrono::milliseconds(100));
    // Ends the capture, if any, without waiting for it; harmless when nothing runs.
    void stop();
    bool isRunning() const;

private:
    mutable std::mutex m_lock;
    QPointer<QTimer> m_stream;
};

} // namespace zarvo
