#include "ZarvoClient/RemoteDesktop/ScreenCapture.h"

#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/RemoteDesktop/PipeWireScreen.h"
#include "ZarvoClient/RemoteDesktop/PortalScreenCast.h"
#include "ZarvoFoundation/OffMain.h"
#include "ZarvoFoundation/RuntimeLibrary.h"
#include "ZarvoPlatform/ScreenCastPortal.h"
#include "ZarvoPlatform/SettingsPanes.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <future>

struct _XDisplay;

namespace zarvo {

namespace {

// libX11, opened on the first question instead of linked. Its two functions are declared here by their C
// signatures: <X11/Xlib.h> defines macros (None, Status, Bool) that would reach the other files of a unity build.
struct XlibFunctions
{
    _XDisplay* (*openDisplay)(const char* name) = nullptr;
    int (*closeDisplay)(_XDisplay* display) = nullptr;
};

std::expected<BoundLibrary<XlibFunctions>, RuntimeLibraryError> loadXlib()
{
    XlibFunctions table;
    return openBound(QStringLiteral("libX11.so.6"), QStringLiteral("libx11-6"), table,
        { { "XOpenDisplay", table.openDisplay }, { "XCloseDisplay", table.closeDisplay } });
}

bool opensXDisplay()
{
    // Opened once and kept: the question comes again each time the remote-desktop widget shows.
    static const auto* const xlib = new std::expected<BoundLibrary<XlibFunctions>, RuntimeLibraryError>(loadXlib());
    if (!*xlib) {
        Log::rdp().error(xlib->error().description());
        return false;
    }
    const XlibFunctions& functions = (*xlib)->functions;
    _XDisplay* display = functions.openDisplay(nullptr);
    if (!display)
        return false;
    functions.closeDisplay(display);
    return true;
}

// Where the X display is opened: opening it reads the user's authority file, and a display that does not answer
// holds whoever asked.
SerialQueue& displayChecks()
{
    static SerialQueue queue("ScreenCapture.display");
    return queue;
}

// Beyond a portal conversation's own limit, for its last step's reply and the hop back.
constexpr auto portalWaitSlack = std::chrono::seconds(10);

} // namespace

ScreenCapture::ScreenCapture()
    : m_portalThread(idleOwnedThread(QStringLiteral("ScreenCapture.portal")))
    , m_portalContext(new QObject)
{
    m_portalContext->moveToThread(m_portalThread.get());
    QObject::connect(m_portalThread.get(), &QThread::finished, m_portalContext, &QObject::deleteLater);
}

ScreenCapture::~ScreenCapture() = default;

void ScreenCapture::hasPermission(QObject* context, std::function<void(bool granted)> done)
{
    ScreenCastPortal::askMonitorSharing(
        context, [context, done = std::move(done)](std::optional<bool> offersMonitors) mutable {
            if (offersMonitors)
                done(*offersMonitors);
            else
                offMain(context, displayChecks(), &opensXDisplay, std::move(done));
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
        std::call_once(told,
            [] { Log::rdp().info(QStringLiteral("Screen capture without the desktop portal needs an X display.")); });
        return {};
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? jpeg(screen->grabWindow(0).toImage()) : QByteArray();
}

QByteArray ScreenCapture::jpeg(const QImage& image)
{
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

bool ScreenCapture::usesPortal()
{
    return PortalScreenCast::available();
}

std::expected<void, RemoteDesktopError> ScreenCapture::startPortal(OnFrame onFrame, std::chrono::milliseconds interval,
    std::chrono::milliseconds limit, std::function<void(const QString&)> onEnded)
{
    stop();
    // Without PipeWire the shared monitor could not be read: said before the user is asked to choose one.
    if (auto readable = PipeWireScreen::available(); !readable)
        return readable;
    auto cancel = std::make_shared<PortalCancel>();
    {
        std::lock_guard guard(m_lock);
        m_portalStart = cancel;
    }
    using Opened = std::expected<std::unique_ptr<PortalScreenCast>, RemoteDesktopError>;
    auto answer = std::make_shared<std::promise<Opened>>();
    std::future<Opened> opened = answer->get_future();
    startOnDemand(*m_portalThread);
    QMetaObject::invokeMethod(
        m_portalContext,
        [context = m_portalContext, limit, cancel, answer] {
            PortalScreenCast::open(
                context, limit, cancel, [answer](Opened outcome) { answer->set_value(std::move(outcome)); });
        },
        Qt::QueuedConnection);
    // The conversation ends by its own deadline; this wait only outlasts it.
    Opened portal = opened.wait_for(limit + portalWaitSlack) == std::future_status::ready
        ? opened.get()
        : std::unexpected(RemoteDesktopError {
            RemoteDesktopError::Code::screenCastFailed, QStringLiteral("the desktop did not answer in time") });
    {
        std::lock_guard guard(m_lock);
        if (m_portalStart == cancel)
            m_portalStart.reset();
    }
    if (!portal)
        return std::unexpected(portal.error());
    std::shared_ptr<PortalScreenCast> session = std::move(*portal);
    // Stopped after the person chose: nothing is read.
    if (cancel->isCancelled()) {
        session->close();
        return std::unexpected(RemoteDesktopError { RemoteDesktopError::Code::screenCastDeclined, {} });
    }
    auto stream = PipeWireScreen::open(
        session->takePipeWireRemote(), session->node(), interval,
        [onFrame = std::move(onFrame)](const QImage& image) {
            if (const QByteArray bytes = jpeg(image); !bytes.isEmpty())
                onFrame(bytes);
        },
        std::move(onEnded));
    if (!stream) {
        session->close();
        return std::unexpected(stream.error());
    }
    std::lock_guard guard(m_lock);
    m_portal = std::move(session);
    m_portalStream = std::move(*stream);
    return {};
}

std::shared_ptr<PortalScreenCast> ScreenCapture::portalSession() const
{
    std::lock_guard guard(m_lock);
    return m_portal;
}

void ScreenCapture::stop()
{
    QPointer<QTimer> stream;
    std::shared_ptr<PortalCancel> portalStart;
    std::shared_ptr<PortalScreenCast> portal;
    std::shared_ptr<PipeWireScreen> portalStream;
    {
        std::lock_guard guard(m_lock);
        stream = std::exchange(m_stream, nullptr);
        portalStart = std::exchange(m_portalStart, nullptr);
        portal = std::exchange(m_portal, nullptr);
        portalStream = std::exchange(m_portalStream, nullptr);
    }
    if (portalStart)
        portalStart->cancel();
    // The stream goes before the session that feeds it.
    if (portalStream)
        portalStream->stop();
    if (portal)
        portal->close();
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
    return !m_stream.isNull() || m_portalStream;
}

} // namespace zarvo
