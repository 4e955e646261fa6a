#include "ZarvoClient/RemoteDesktop/ScreenCapture.h"

#include "ZarvoClient/Core/Log.h"
#include "ZarvoPlatform/ScreenCastPortal.h"
#include "ZarvoPlatform/SettingsPanes.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <X11/Xlib.h>

namespace zarvo {

namespace {

bool opensXDisplay()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XCloseDisplay(display);
    return true;
}

} // namespace

void ScreenCapture::hasPermission(QObject* context, std::function<void(bool granted)> done)
{
    ScreenCastPortal::askMonitorSharing(context, [done = std::move(done)](std::optional<bool> offersMonitors) {
        done(offersMonitors ? *offersMonitors : opensXDisplay());
    });
}

void ScreenCapture::openPermissionSettings()
{
    SettingsPanes::open(SettingsPane::screenSharing);
}

QByteArray ScreenCapture::captureJpeg()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        static std::once_flag told;
        std::call_once(told, [] {
            Log::rdp().info(QStringLiteral("Screen capture needs an X display; the desktop portal's screen stream "
                                           "is not read."));
        });
        return {};
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QImage image = screen->grabWindow(0).toImage();
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 60);
    return bytes;
}

void ScreenCapture::start(OnFrame onFrame, std::chrono::milliseconds interval)
{
    stop();
    auto* timer = new QTimer;
    timer->moveToThread(qApp->thread());
    timer->setInterval(interval);
    QObject::connect(timer, &QTimer::timeout, timer, [onFrame = std::move(onFrame)] {
        const QByteArray jpeg = captureJpeg();
        if (!jpeg.isEmpty())
            onFrame(jpeg);
    });
    {
        std::lock_guard guard(m_lock);
        m_stream = timer;
    }
    QMetaObject::invokeMethod(timer, qOverload<>(&QTimer::start));
}

void ScreenCapture::stop()
{
    QPointer<QTimer> stream;
    {
        std::lock_guard guard(m_lock);
        stream = std::exchange(m_stream, nullptr);
    }
    if (stream)
        QMetaObject::invokeMethod(stream, [stream] {
            if (stream) {
                stream->stop();
                stream->deleteLater();
            }
        });
}

bool ScreenCapture::isRunning() const
{
    std::lock_guard guard(m_lock);
    return !m_stream.isNull();
}

} // namespace zarvo
