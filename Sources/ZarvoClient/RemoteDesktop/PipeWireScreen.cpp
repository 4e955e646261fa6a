#include "ZarvoClient/RemoteDesktop/PipeWireScreen.h"

#include "ZarvoClient/RemoteDesktop/PipeWireLibrary.h"
#include "ZarvoClient/RemoteDesktop/PipeWirePicture.h"

#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <unistd.h>

namespace zarvo {

struct PipeWireScreen::Parts
{
    const PipeWireLibrary::Functions* pw = nullptr;
    std::chrono::milliseconds interval {};
    OnImage onImage;
    OnEnded onEnded;
    quint32 node = 0;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook listener {};
    pw_registry* registry = nullptr;
    spa_hook registryListener {};
    spa_source* timer = nullptr;
    spa_video_info_raw format {};
    // Touched on PipeWire's thread only.
    QImage pending;
    bool waiting = false;
    bool stopped = false;
};

namespace {

using Parts = PipeWireScreen::Parts;

std::unexpected<RemoteDesktopError> streamFailed(const char* step)
{
    return std::unexpected(RemoteDesktopError {
        RemoteDesktopError::Code::screenCastFailed, QStringLiteral("PipeWire: %1").arg(QLatin1String(step)) });
}

void armTimer(Parts& parts)
{
    timespec value {};
    value.tv_sec = parts.interval.count() / 1000;
    value.tv_nsec = long(parts.interval.count() % 1000) * 1000000;
    pw_loop_update_timer(parts.pw->threadLoopGetLoop(parts.loop), parts.timer, &value, nullptr, false);
    parts.waiting = true;
}

void intervalEnded(void* data, uint64_t)
{
    auto& parts = *static_cast<Parts*>(data);
    parts.waiting = false;
    if (parts.pending.isNull())
        return;
    parts.onImage(std::exchange(parts.pending, QImage()));
    armTimer(parts);
}

void formatChanged(void* data, uint32_t id, const spa_pod* param)
{
    auto& parts = *static_cast<Parts*>(data);
    if (id != SPA_PARAM_Format || !param)
        return;
    if (spa_format_video_raw_parse(param, &parts.format) < 0)
        return;
    // Plain memory only: the pictures are read by the processor.
    std::array<uint8_t, 256> space {};
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(space.data(), uint32_t(space.size()));
    const spa_pod* buffers = static_cast<const spa_pod*>(
        spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
            SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
    parts.pw->streamUpdateParams(parts.stream, &buffers, 1);
}

void frameArrived(void* data)
{
    auto& parts = *static_cast<Parts*>(data);
    // Only the newest buffer matters; older ones go straight back.
    pw_buffer* newest = nullptr;
    while (pw_buffer* next = parts.pw->streamDequeueBuffer(parts.stream)) {
        if (newest)
            parts.pw->streamQueueBuffer(parts.stream, newest);
        newest = next;
    }
    if (!newest)
        return;
    QImage picture = PipeWirePicture::copy(parts.format, *newest->buffer);
    parts.pw->streamQueueBuffer(parts.stream, newest);
    if (picture.isNull())
        return;
    if (parts.waiting) {
        parts.pending = std::move(picture);
        return;
    }
    parts.onImage(picture);
    armTimer(parts);
}

void streamEnded(Parts& parts, const QString& what)
{
    if (const PipeWireScreen::OnEnded ended = std::exchange(parts.onEnded, {}))
        ended(what);
}

void stateChanged(void* data, pw_stream_state old, pw_stream_state state, const char* error)
{
    auto& parts = *static_cast<Parts*>(data);
    if (state == PW_STREAM_STATE_ERROR)
        streamEnded(parts, QStringLiteral("the screen's stream failed (%1).").arg(QString::fromUtf8(error)));
    else if (state == PW_STREAM_STATE_UNCONNECTED && old != PW_STREAM_STATE_UNCONNECTED)
        streamEnded(parts, QStringLiteral("the screen's stream was disconnected."));
}

// The portal's node goes when the desktop stops sharing the screen.
void globalRemoved(void* data, uint32_t id)
{
    auto& parts = *static_cast<Parts*>(data);
    if (id == parts.node)
        streamEnded(parts, QStringLiteral("the desktop ended the screen's stream."));
}

const pw_stream_events streamEvents = [] {
    pw_stream_events events {};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = stateChanged;
    events.param_changed = formatChanged;
    events.process = frameArrived;
    return events;
}();

const pw_registry_events registryEvents = [] {
    pw_registry_events events {};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global_remove = globalRemoved;
    return events;
}();

} // namespace

std::expected<void, RemoteDesktopError> PipeWireScreen::available()
{
    if (const auto library = PipeWireLibrary::shared(); !library)
        return std::unexpected(
            RemoteDesktopError { RemoteDesktopError::Code::libraryMissing, library.error().description() });
    return {};
}

std::expected<std::unique_ptr<PipeWireScreen>, RemoteDesktopError> PipeWireScreen::open(
    int remote, quint32 node, std::chrono::milliseconds interval, OnImage onImage, OnEnded onEnded)
{
    if (auto loaded = available(); !loaded) {
        ::close(remote);
        return std::unexpected(loaded.error());
    }
    const PipeWireLibrary::Functions& pw = **PipeWireLibrary::shared();

    auto parts = std::make_unique<Parts>();
    parts->pw = &pw;
    parts->interval = std::max(interval, std::chrono::milliseconds(1));
    parts->onImage = std::move(onImage);
    parts->onEnded = std::move(onEnded);
    parts->node = node;
    parts->loop = pw.threadLoopNew("zarvo-screen", nullptr);
    if (!parts->loop) {
        ::close(remote);
        return streamFailed("no loop");
    }
    // From here on stop() releases whatever was made.
    std::unique_ptr<PipeWireScreen> screen(new PipeWireScreen(std::move(parts)));
    Parts& made = *screen->m_parts;
    made.context = pw.contextNew(pw.threadLoopGetLoop(made.loop), nullptr, 0);
    if (!made.context || pw.threadLoopStart(made.loop) < 0) {
        ::close(remote);
        return streamFailed("no context");
    }
    pw.threadLoopLock(made.loop);
    // The core owns the descriptor from here on, also when connecting fails.
    made.core = pw.contextConnectFd(made.context, remote, nullptr, 0);
    made.timer = pw_loop_add_timer(pw.threadLoopGetLoop(made.loop), intervalEnded, &made);
    if (made.core) {
        made.registry = pw_core_get_registry(made.core, PW_VERSION_REGISTRY, 0);
        if (made.registry)
            pw_registry_add_listener(made.registry, &made.registryListener, &registryEvents, &made);
    }
    if (made.core)
        made.stream = pw.streamNew(made.core, "zarvo-screen",
            pw.propertiesNew(
                PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    int connected = -1;
    if (made.stream) {
        pw.streamAddListener(made.stream, &made.listener, &streamEvents, &made);
        std::array<uint8_t, 1024> space {};
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(space.data(), uint32_t(space.size()));
        spa_rectangle size { 1920, 1080 };
        spa_rectangle smallest { 1, 1 };
        spa_rectangle largest { 16384, 16384 };
        spa_fraction rate { 30, 1 };
        spa_fraction slowest { 0, 1 };
        spa_fraction fastest { 240, 1 };
        const spa_pod* format = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_Format,
            SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
            SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
            SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
            SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &smallest, &largest),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &slowest, &fastest)));
        connected = pw.streamConnect(made.stream, PW_DIRECTION_INPUT, node,
            pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), &format, 1);
    }
    pw.threadLoopUnlock(made.loop);
    if (!made.core || !made.timer || connected < 0)
        return streamFailed("the screen's stream could not be connected");
    return screen;
}

PipeWireScreen::PipeWireScreen(std::unique_ptr<Parts> parts)
    : m_parts(std::move(parts))
{
}

PipeWireScreen::~PipeWireScreen()
{
    stop();
}

void PipeWireScreen::stop()
{
    Parts& parts = *m_parts;
    if (parts.stopped)
        return;
    parts.stopped = true;
    const PipeWireLibrary::Functions& pw = *parts.pw;
    pw.threadLoopLock(parts.loop);
    if (parts.stream) {
        spa_hook_remove(&parts.listener);
        pw.streamDisconnect(parts.stream);
        pw.streamDestroy(parts.stream);
        parts.stream = nullptr;
    }
    // Disconnecting the core only marks the proxies made on it as removed; each is freed by its maker.
    if (parts.registry) {
        spa_hook_remove(&parts.registryListener);
        pw.proxyDestroy(reinterpret_cast<pw_proxy*>(parts.registry));
    }
    parts.registry = nullptr;
    if (parts.timer)
        pw_loop_destroy_source(pw.threadLoopGetLoop(parts.loop), parts.timer);
    parts.timer = nullptr;
    if (parts.core)
        pw.coreDisconnect(parts.core);
    parts.core = nullptr;
    pw.threadLoopUnlock(parts.loop);
    pw.threadLoopStop(parts.loop);
    if (parts.context)
        pw.contextDestroy(parts.context);
    pw.threadLoopDestroy(parts.loop);
}

} // namespace zarvo
