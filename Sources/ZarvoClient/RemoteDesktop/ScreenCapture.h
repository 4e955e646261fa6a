#pragma once

#include "ZarvoClient/RemoteDesktop/RemoteDesktopError.h"
#include "ZarvoFoundation/OwnedThread.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>

class QImage;
class QTimer;

namespace zarvo {

class PipeWireScreen;
class PortalCancel;
class PortalScreenCast;

// This computer's screen for the host side of a session, each image handed over as JPEG at quality 60 and at
// most once per interval: on a Wayland desktop the monitor the user shares through the desktop portal, read from
// its PipeWire stream; elsewhere the X screen, grabbed at the interval.
class ScreenCapture final : public QObject
{
    Q_OBJECT

public:
    using OnFrame = std::function<void(const QByteArray& jpeg)>;

    ScreenCapture();
    ~ScreenCapture() override;
    Q_DISABLE_COPY_MOVE(ScreenCapture)

    // Whether this screen may be shared: the desktop portal's answer where a portal runs, else whether the X
    // display opens, which is tried off the GUI thread. Asks afresh each time without blocking; `done` runs on the
    // GUI thread unless `context` goes first.
    static void hasPermission(QObject* context, std::function<void(bool granted)> done);
    // The desktop's screen-sharing settings.
    static void openPermissionSettings();
    // One image of the primary X screen; empty when there is none to grab.
    static QByteArray captureJpeg();
    static QByteArray jpeg(const QImage& image);
    // Whether this is a Wayland desktop whose portal shares monitors, so startPortal() is the capture to use.
    static bool usesPortal();

    // Starts grabbing on the GUI thread; a running capture is replaced.
    void start(OnFrame onFrame, std::chrono::milliseconds interval = std::chrono::milliseconds(100));
    // Asks the desktop portal for a monitor (its dialog, or the choice kept from last time) and reads it until
    // stop(); `onFrame` runs on PipeWire's thread, and so does `onEnded`, once, when the desktop stops sharing the
    // monitor by itself (its text says how). The portal is asked on this capture's own thread; the caller blocks
    // until the stream runs, the user declines or `limit` passes. A running capture is replaced.
    std::expected<void, RemoteDesktopError> startPortal(OnFrame onFrame,
        std::chrono::milliseconds interval = std::chrono::milliseconds(100),
        std::chrono::milliseconds limit = std::chrono::minutes(2), std::function<void(const QString&)> onEnded = {});
    // The running portal session, through which input reaches the shared monitor; null for an X capture.
    std::shared_ptr<PortalScreenCast> portalSession() const;
    // Ends the capture, if any (a portal session is closed and its stream destroyed), and gives up a startPortal()
    // still waiting for the person's choice; harmless when nothing runs.
    void stop();
    bool isRunning() const;

private:
    // Where the portal conversations run; started by the first startPortal().
    OwnedThread m_portalThread;
    QObject* m_portalContext = nullptr;
    mutable std::mutex m_lock;
    QPointer<QTimer> m_stream;
    std::shared_ptr<PortalCancel> m_portalStart;
    std::shared_ptr<PortalScreenCast> m_portal;
    std::shared_ptr<PipeWireScreen> m_portalStream;
};

} // namespace zarvo
