#include "ZarvoClient/UI/Components/PowerButton.h"

#include "ZarvoClient/UI/Components/ImageBlur.h"
#include "ZarvoClient/UI/Components/Motion.h"
#include "ZarvoClient/UI/Components/RingRaster.h"
#include "ZarvoClient/UI/Components/Symbol.h"
#include "ZarvoClient/UI/Components/Theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace zarvo {

using namespace PowerButtonVisual;

namespace {

constexpr int colourDuration = 380;
constexpr int pulseOpacityDuration = 250;
constexpr int pressDuration = 180;
constexpr int pressHold = 240;
constexpr int pulseCycle = 2400;
constexpr qreal pressedScale = 0.96;
// Less than this between two frames is not seen: half a pixel of a ring's radius (antialiased, the ring still
// glides), a step and a half of its 8-bit opacity (at the rings' opacity, at most one and a half steps of a
// colour). The rings move at most half a pixel a tick, so only their slow end of each cycle gets fewer frames.
constexpr qreal unseenRadius = 0.5;
constexpr qreal unseenOpacity = 1.5 / 255;

const QEasingCurve& pulseEasing()
{
    static const QEasingCurve easing = Motion::easeOut();
    return easing;
}

QColor auraGrey(qreal opacity)
{
    return Theme::rgb(145, 158, 173, opacity);
}

void strokeCircle(QPainter& painter, const QPointF& centre, qreal diameter, const QPen& pen)
{
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, diameter / 2, diameter / 2);
}

// The content's shape in one colour, blurred: a shadow or glow of that content.
QImage shadowOf(const QImage& content, const QColor& colour, qreal radius)
{
    QImage shadow = content;
    {
        QPainter painter(&shadow);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(shadow.rect(), colour);
    }
    ImageBlur::blur(shadow, radius * shadow.devicePixelRatio());
    return shadow;
}

QVariantAnimation* animation(QObject* parent, int duration, const QEasingCurve& curve, std::function<void(qreal)> apply)
{
    auto* running = new QVariantAnimation(parent);
    running->setDuration(duration);
    running->setEasingCurve(curve);
    QObject::connect(
        running, &QVariantAnimation::valueChanged, parent, [apply](const QVariant& value) { apply(value.toReal()); });
    // The eased value at the end may miss the end value by a rounding error; finish exactly on it.
    QObject::connect(
        running, &QVariantAnimation::finished, parent, [running, apply] { apply(running->endValue().toReal()); });
    return running;
}

void runFrom(QVariantAnimation* running, qreal from, qreal to)
{
    running->stop();
    running->setStartValue(from);
    running->setEndValue(to);
    running->start();
}

// Calls visit with each part of `run` that none of `covered` holds, in order.
template <typename Run, std::size_t count, typename Visit>
void eachUncovered(Run run, std::array<Run, count> covered, Visit&& visit)
{
    std::sort(covered.begin(), covered.end());
    auto from = run.first;
    for (const auto& [begin, end] : covered) {
        if (begin >= end || end <= from)
            continue;
        if (begin >= run.second)
            break;
        if (begin > from)
            visit(Run { from, begin });
        from = end;
    }
    if (from < run.second)
        visit(Run { from, run.second });
}

} // namespace

PowerButton::PowerButton(ConnectionState status, bool isDisconnecting, bool isDisabled, qreal diameter, QWidget* parent)
    : QAbstractButton(parent)
    , m_status(status)
    , m_isDisconnecting(isDisconnecting)
    , m_diameter(diameter)
    , m_pulseOpacity(pulseGroupOpacity(status, isDisconnecting))
    , m_contentOpacity(PowerButtonVisual::contentOpacity(status, isDisconnecting, isDisabled))
    , m_visual(targetVisual(status, isDisconnecting))
    , m_pulseTimer(this)
    , m_backdrop(*this)
{
    setObjectName(QStringLiteral("powerButton"));
    setAccessibleName(QStringLiteral("Toggle VPN connection"));
    setEnabled(!isDisabled);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // It paints what lies beneath it itself, from its backdrop: nothing beneath is painted again for its frames.
    setAttribute(Qt::WA_OpaquePaintEvent, !isWindow());

    m_pulseTimer.setSingleShot(true);
    m_pulseTimer.setTimerType(Qt::PreciseTimer);
    // Its ticks paint at once: a frame posted to the event loop would wake it a second time for each frame.
    connect(&m_pulseTimer, &QTimer::timeout, this, [this] { pulseTick(FrameRequest::paintNow); });

    m_colourAnimation = animation(this, colourDuration, Motion::easeInOut(), [this](qreal progress) {
        m_visual = m_visualFrom.interpolated(targetVisual(m_status, m_isDisconnecting), progress);
        update();
    });
    m_pulseOpacityAnimation = animation(this, pulseOpacityDuration, Motion::easeInOut(), [this](qreal opacity) {
        m_pulseOpacity = opacity;
        followPulseVisibility();
        update();
    });
    m_contentOpacityAnimation = animation(this, colourDuration, Motion::easeInOut(), [this](qreal opacity) {
        m_contentOpacity = opacity;
        update();
    });
    m_scaleAnimation = animation(this, pressDuration, Motion::easeOut(), [this](qreal scale) {
        m_scale = scale;
        update();
    });

    connect(this, &QAbstractButton::clicked, this, &PowerButton::onClicked);
}

void PowerButton::setInputs(ConnectionState status, bool isDisconnecting, bool isDisabled)
{
    const bool changed = status != m_status || isDisconnecting != m_isDisconnecting;
    m_status = status;
    m_isDisconnecting = isDisconnecting;
    setEnabled(!isDisabled);
    const qreal opacity = PowerButtonVisual::contentOpacity(status, isDisconnecting, isDisabled);
    if (!changed) {
        m_contentOpacityAnimation->stop();
        m_contentOpacity = opacity;
        update();
        return;
    }
    m_visualFrom = m_visual;
    runFrom(m_colourAnimation, 0, 1);
    runFrom(m_pulseOpacityAnimation, m_pulseOpacity, pulseGroupOpacity(status, isDisconnecting));
    runFrom(m_contentOpacityAnimation, m_contentOpacity, opacity);
    followPulseVisibility();
}

// The rings' loop runs only while they can be seen, so a disconnected button on screen asks for no frames. A
// paused loop keeps its phase: rings fading in again carry on from where they were.
void PowerButton::followPulseVisibility()
{
    const bool seen
        = isVisible() && (m_pulseOpacity > 0 || m_pulseOpacityAnimation->state() == QAbstractAnimation::Running);
    if (seen && !m_pulseClock.isValid()) {
        m_pulseClock.start();
        // Posted: it may start within a show, before what lies beneath is shown and its backdrop can be taken.
        pulseTick(FrameRequest::post);
    } else if (!seen && m_pulseClock.isValid()) {
        m_pulseTimeBefore = pulseCycleTime();
        m_pulseClock.invalidate();
        m_pulseTimer.stop();
    }
}

qint64 PowerButton::pulseCycleTime() const
{
    return (m_pulseTimeBefore + (m_pulseClock.isValid() ? m_pulseClock.elapsed() : 0)) % pulseCycle;
}

void PowerButton::pulseTick(FrameRequest request)
{
    const qint64 now = pulseCycleTime();
    m_pulsePhase = pulseEasing().valueForProgress(qreal(now) / pulseCycle);
    // The ratio the layers were last painted at: asking the widget walks up to its window and screen, and a new
    // ratio repaints the whole button, which takes it.
    const qreal ratio = m_cacheKey.ratio > 0 ? m_cacheKey.ratio : devicePixelRatioF();
    // Hidden rings need no frame; the fade that shows them again repaints by itself.
    if (m_pulseOpacity > 0 && pulseMovedVisibly(ratio)) {
        if (request == FrameRequest::paintNow)
            repaint(pulseArea());
        else
            update(pulseArea());
    }
    m_pulseTimer.start(msUntilPulseMovesVisibly(now, ratio));
}

// What a pulse frame can change: the box of the rings as last painted and as they are now. The window's
// backing store clears, copies and sends only that. One rectangle: a region of several would take the painter
// off its fast path for a rectangle's clip.
QRect PowerButton::pulseArea() const
{
    qreal widest = 0;
    for (int k = 0; k < 3; ++k)
        widest = std::max(
            { widest, pulseRing(k, m_paintedPhase).diameterFactor, pulseRing(k, m_pulsePhase).diameterFactor });
    // Half the ring's stroke and its antialiased edge.
    const qreal reach = m_diameter * widest / 2 * m_scale + m_scale + 1;
    const QPointF centre = squareRect().center();
    return QRectF(centre - QPointF(reach, reach), centre + QPointF(reach, reach)).toAlignedRect() & rect();
}

// From the phase last painted (or about to be): when a ring will have grown half a pixel or faded a step and a
// half, or one reaches its end and starts again, whichever comes first; in whole screen frames, as a loop
// ticking with the screen would first see it.
int PowerButton::msUntilPulseMovesVisibly(qint64 cycleTime, qreal ratio) const
{
    constexpr int frame = 16;
    const qreal shown = pulseMovedVisibly(ratio) ? m_pulsePhase : m_paintedPhase;
    const qreal pixels = m_diameter / 2 * ratio;
    // A ring's radius grows by 0.5 of `pixels` and its opacity falls by 0.38 over a cycle's phase.
    const qreal step = std::min(unseenRadius / (0.5 * pixels), unseenOpacity / 0.38);
    const qreal target = std::min(shown + step, (std::floor(shown * 3) + 1) / 3);
    const QEasingCurve& easing = pulseEasing();
    if (target >= 1 || easing.valueForProgress(qreal(cycleTime + frame) / pulseCycle) >= target)
        return target >= 1 ? int(std::max<qint64>(frame, pulseCycle - cycleTime)) : frame;
    // The eased phase only grows within a cycle: halve the time to the target.
    qreal early = qreal(cycleTime + frame) / pulseCycle;
    qreal late = 1;
    while ((late - early) * pulseCycle > 1) {
        const qreal middle = (early + late) / 2;
        (easing.valueForProgress(middle) < target ? early : late) = middle;
    }
    const int wait = int(std::ceil(late * pulseCycle)) - int(cycleTime);
    return (wait + frame - 1) / frame * frame;
}

QRectF PowerButton::squareRect() const
{
    return { margin(), margin(), m_diameter, m_diameter };
}

QSize PowerButton::sizeHint() const
{
    const int side = int(std::ceil(m_diameter + 2 * margin()));
    return { side, side };
}

qreal PowerButton::margin() const
{
    // Room for the widest pulse ring (1.32 D) and the blurred aura; never less than the 18 points
    // of free space the button keeps above its square.
    return std::ceil(std::max({ 0.16 * m_diameter + 2, 10 + 3.0 * 10, 18.0 }));
}

bool PowerButton::hitButton(const QPoint& position) const
{
    // Only the square takes clicks; the aura and the rings around it do not.
    return squareRect().contains(position);
}

void PowerButton::onClicked()
{
    if (!isEnabled())
        return;
    if (m_status == ConnectionState::disconnected) {
        setPressed(true);
        QTimer::singleShot(pressHold, this, [this] { setPressed(false); });
    }
}

void PowerButton::setPressed(bool pressed)
{
    m_isPressed = pressed;
    runFrom(m_scaleAnimation, m_scale, pressed ? pressedScale : 1.0);
}

void PowerButton::showEvent(QShowEvent* event)
{
    QAbstractButton::showEvent(event);
    // Appearing shows the current state at once; only later changes animate.
    m_colourAnimation->stop();
    m_visual = targetVisual(m_status, m_isDisconnecting);
    // What lies beneath may have changed while it was hidden.
    m_backdrop.invalidate();
    followPulseVisibility();
}

void PowerButton::hideEvent(QHideEvent* event)
{
    m_pulseTimer.stop();
    m_pulseClock.invalidate();
    m_pulseTimeBefore = 0;
    m_pulsePhase = 0;
    QAbstractButton::hideEvent(event);
}

QSize PowerButton::layerSize(qreal ratio) const
{
    return { int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)) };
}

QImage PowerButton::blankLayer(qreal ratio) const
{
    QImage layer(layerSize(ratio), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    return layer;
}

QImage PowerButton::renderAura(qreal ratio) const
{
    const QPointF centre = squareRect().center();
    const qreal d = m_diameter;
    const qreal glow = m_visual.glow;
    QImage aura = blankLayer(ratio);
    QPainter painter(&aura);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal dim = std::max(0.0, 1 - glow);
    strokeCircle(painter, centre, d + 8, QPen(auraGrey(0.3 * dim), 1.2));
    strokeCircle(painter, centre, d + 20, QPen(auraGrey(0.14 * dim), 1));

    if (glow > 0) {
        for (const auto& [width, opacity, blur, diameter] :
            { std::tuple { 3.0, glow * 0.82, 5.0, d + 7 }, std::tuple { 4.0, glow * 0.26, 10.0, d + 10 } }) {
            QImage ring = blankLayer(ratio);
            QPainter ringPainter(&ring);
            ringPainter.setRenderHint(QPainter::Antialiasing);
            strokeCircle(ringPainter, centre, diameter, QPen(m_visual.colour(opacity), width));
            ringPainter.end();
            ImageBlur::blur(ring, blur * ratio);
            painter.drawImage(QPointF(0, 0), ring);
        }
    }
    return aura;
}

QImage PowerButton::renderCore(qreal ratio) const
{
    const QRectF square = squareRect();
    const QPointF centre = square.center();
    const qreal d = m_diameter;
    const qreal glow = m_visual.glow;

    QImage disc = blankLayer(ratio);
    {
        QPainter painter(&disc);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QRadialGradient fill(QPointF(square.left() + 0.5 * d, square.top() + 0.58 * d), 0.62 * d);
        fill.setStops({ { 0.0, QColor::fromRgbF(20 / 255.f, 47 / 255.f, 75 / 255.f, 0.76f) },
            { 0.42, QColor::fromRgbF(16 / 255.f, 42 / 255.f, 70 / 255.f, 0.78f) },
            { 0.72, QColor::fromRgbF(10 / 255.f, 31 / 255.f, 54 / 255.f, 0.84f) },
            { 1.0, QColor::fromRgbF(6 / 255.f, 22 / 255.f, 39 / 255.f, 0.98f) } });
        painter.setBrush(fill);
        painter.drawEllipse(square);
        // The border lies inside the disc's edge.
        strokeCircle(painter, centre, d - 2, QPen(m_visual.colour(1.0), 2));
        QRadialGradient rim(centre, 0.5 * d);
        rim.setStops({ { 0.0, m_visual.colour(0) }, { 0.56, m_visual.colour(0) }, { 0.8, m_visual.colour(glow * 0.08) },
            { 1.0, m_visual.colour(glow * 0.2) } });
        painter.setBrush(rim);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(square);
    }

    QImage glyph = blankLayer(ratio);
    {
        const qreal side = Symbol::sideFor(54);
        QImage symbol = Symbol::image(QStringLiteral("power"),
            m_visual.colour(glyphOpacity(m_status, m_isDisconnecting)), int(std::ceil(side * ratio)));
        symbol.setDevicePixelRatio(ratio);
        QPainter painter(&glyph);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), symbol);
    }

    QImage core = blankLayer(ratio);
    QPainter painter(&core);
    if (glow > 0) {
        painter.drawImage(QPointF(0, 0), shadowOf(disc, m_visual.colour(glow * 0.2), 14));
        painter.drawImage(QPointF(0, 0), shadowOf(disc, m_visual.colour(glow * 0.72), 7));
    }
    painter.drawImage(QPointF(0, 0), disc);
    if (glow > 0) {
        painter.drawImage(QPointF(0, 0), shadowOf(glyph, m_visual.colour(glow * 0.52), 22));
        painter.drawImage(QPointF(0, 0), shadowOf(glyph, m_visual.colour(glow * 0.98), 10));
    }
    painter.drawImage(QPointF(0, 0), glyph);
    return core;
}

void PowerButton::renderCaches()
{
    const CacheKey key { m_visual, glyphOpacity(m_status, m_isDisconnecting), devicePixelRatioF() };
    if (key == m_cacheKey && m_aura.size() == layerSize(key.ratio))
        return;
    m_cacheKey = key;
    m_aura = renderAura(key.ratio);
    m_core = renderCore(key.ratio);
}

bool PowerButton::pulseMovedVisibly(qreal ratio) const
{
    const qreal pixels = m_diameter / 2 * ratio;
    for (int k = 0; k < 3; ++k) {
        const PulseRing shown = pulseRing(k, m_paintedPhase);
        const PulseRing now = pulseRing(k, m_pulsePhase);
        if (std::abs(now.diameterFactor - shown.diameterFactor) * pixels >= unseenRadius
            || std::abs(now.opacity - shown.opacity) >= unseenOpacity)
            return true;
    }
    return false;
}

const QImage& PowerButton::shownCore()
{
    const ShownKey key { m_cacheKey, m_contentOpacity, m_scale, hasFocus() };
    if (key == m_shownKey && !m_shownCore.isNull())
        return m_shownCore;
    m_shownKey = key;
    if (m_contentOpacity == 1 && m_scale == 1 && !key.focus) {
        m_shownCore = m_core;
        return m_shownCore;
    }
    QImage shown = blankLayer(m_cacheKey.ratio);
    QPainter painter(&shown);
    paintCore(painter);
    painter.end();
    m_shownCore = shown;
    return m_shownCore;
}

void PowerButton::composeLayers(bool withRings)
{
    const QImage& backdrop = m_backdrop.image();
    const QImage& core = shownCore();
    const BaseKey key { backdrop.cacheKey(), m_aura.cacheKey(), core.cacheKey(), m_contentOpacity, m_scale };
    if (key == m_baseKey && !m_frame.isNull() && (!withRings || m_layersFilled))
        return;
    m_baseKey = key;
    // Opaque, so each frame copies it rather than blending it; painted again in place, so its buffer is taken once.
    if (m_frame.size() != backdrop.size())
        m_frame = QImage(backdrop.size(), QImage::Format_RGB32);
    m_frame.setDevicePixelRatio(backdrop.devicePixelRatio());
    {
        QPainter painter(&m_frame);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPointF(0, 0), backdrop);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        paintAura(painter);
    }
    m_ringRuns = {};
    m_layersFilled = false;
    if (core.size() != m_frame.size())
        return;
    // 32-bit lines need no padding: pixel (x, y) is at y * width + x in each.
    auto* frame = reinterpret_cast<QRgb*>(m_frame.bits());
    const auto* above = reinterpret_cast<const QRgb*>(core.constBits());
    const qsizetype width = m_frame.width();
    if (withRings) {
        orderLayers(layersKey());
        for (LayerPixel& pixel : m_layers) {
            pixel.beneath = frame[pixel.at];
            pixel.core = above[pixel.at];
            pixel.withoutRings = RingRaster::over(pixel.core, pixel.beneath);
        }
        m_layersFilled = true;
    }
    for (qsizetype at = 0; at < width * m_frame.height(); ++at)
        frame[at] = RingRaster::over(above[at], frame[at]);
}

// Where the rings can reach: from the smallest pressed in to the widest at rest. A ring's inner and outer reach grow
// with its size and the button's scale.
PowerButton::LayersKey PowerButton::layersKey() const
{
    const qreal ratio = m_cacheKey.ratio;
    const QPointF centre = squareRect().center() * ratio;
    const auto ring = [&](qreal diameterFactor, qreal scale) {
        return RingRaster::Ring { centre, m_diameter * diameterFactor / 2 * scale * ratio, 2 * scale * ratio, 0 };
    };
    // A ring grows over its cycle from its size at the start to less than half the diameter more.
    const qreal smallest = pulseRing(0, 0).diameterFactor;
    return { m_frame.size(), centre, RingRaster::inner(ring(smallest, pressedScale)),
        RingRaster::outer(ring(smallest + 0.5, 1)) };
}

void PowerButton::orderLayers(const LayersKey& key)
{
    if (m_layersKey == key)
        return;
    m_layersKey = key;
    const RingRaster::Ring reach { key.centre, 0, 0, 0 };
    const auto eachPixelReached = [&](auto&& visit) {
        for (int y = 0; y < key.size.height(); ++y) {
            for (int x = 0; x < key.size.width(); ++x) {
                if (const qreal distance = RingRaster::distance(reach, x, y);
                    distance >= key.nearest && distance < key.farthest)
                    visit(distance, quint32(y * key.size.width() + x));
            }
        }
    };
    // Counted first and taken at its size: the buffers a growing vector leaves behind would stay in the heap.
    std::size_t count = 0;
    eachPixelReached([&count](qreal, quint32) { ++count; });
    m_layers = {};
    m_layers.reserve(count);
    eachPixelReached([this](qreal distance, quint32 at) { m_layers.push_back({ distance, at }); });
    std::sort(m_layers.begin(), m_layers.end(),
        [](const LayerPixel& a, const LayerPixel& b) { return a.distance < b.distance; });
}

// The layers whose pixels lie between the ring's inner and outer reach. The ring shares the layers' centre, so
// its distances are theirs.
PowerButton::LayerRun PowerButton::layerRun(const RingRaster::Ring& ring) const
{
    const auto nearer = [](qreal reach) { return [reach](const LayerPixel& pixel) { return pixel.distance < reach; }; };
    const auto begin = std::partition_point(m_layers.begin(), m_layers.end(), nearer(RingRaster::inner(ring)));
    const auto end = std::partition_point(begin, m_layers.end(), nearer(RingRaster::outer(ring)));
    return { std::size_t(begin - m_layers.begin()), std::size_t(end - m_layers.begin()) };
}

std::array<RingRaster::Ring, 3> PowerButton::pulseRings() const
{
    const qreal ratio = m_cacheKey.ratio;
    const QPointF centre = squareRect().center() * ratio;
    std::array<RingRaster::Ring, 3> rings;
    for (int k = 0; k < 3; ++k) {
        const PulseRing ring = pulseRing(k, m_pulsePhase);
        const QColor colour = m_visual.colour(ring.opacity * m_contentOpacity * m_pulseOpacity);
        rings[k] = { centre, m_diameter * ring.diameterFactor / 2 * m_scale * ratio, 2 * m_scale * ratio,
            qPremultiply(colour.rgba()) };
    }
    return rings;
}

QImage PowerButton::ringLayer() const
{
    QImage layer = blankLayer(m_cacheKey.ratio);
    auto* pixels = reinterpret_cast<QRgb*>(layer.bits());
    const qsizetype stride = layer.bytesPerLine() / qsizetype(sizeof(QRgb));
    for (const RingRaster::Ring& ring : pulseRings())
        RingRaster::cover(ring, layer.rect(), [&](int x, int y, QRgb pixel) { pixels[y * stride + x] = pixel; });
    return layer;
}

void PowerButton::composeFrame(bool withRings)
{
    if (!m_layersFilled)
        return;
    auto* frame = reinterpret_cast<QRgb*>(m_frame.bits());
    // Only the last frame's ring pixels differ from the layers. The layers are read in order; the frame's pixels
    // are asked for a few ahead, which overlaps the waits for memory the machine's other work has evicted between
    // frames.
    constexpr std::size_t ahead = 16;
    const auto visit = [&](LayerRun run, auto&& write) {
        for (std::size_t i = run.first; i < run.second; ++i) {
            if (i + ahead < run.second)
                __builtin_prefetch(&frame[m_layers[i + ahead].at], 1);
            const LayerPixel& pixel = m_layers[i];
            write(pixel, frame[pixel.at]);
        }
    };
    std::array<RingRaster::Ring, 3> rings {};
    std::array<LayerRun, 3> runs {};
    if (withRings) {
        rings = pulseRings();
        for (std::size_t k = 0; k < rings.size(); ++k)
            runs[k] = layerRun(rings[k]);
    }
    // The last frame's ring pixels go back to the layers, but for those the new rings cover, which are written
    // anyway: the rings move half a pixel a frame, so that is most of them.
    const auto putBack = [](const LayerPixel& pixel, QRgb& shown) { shown = pixel.withoutRings; };
    for (const LayerRun& run : m_ringRuns)
        eachUncovered(run, runs, [&](LayerRun left) { visit(left, putBack); });
    m_ringRuns = runs;
    // Without rings the frame is the layers. Their buffer stays for the next connection, which fills it again in
    // place.
    if (!withRings) {
        m_layersFilled = false;
        return;
    }
    // Each pixel of the rings' runs as the layers make it: the ring over what lies beneath, the core over both.
    // The rings never overlap one another.
    for (std::size_t k = 0; k < rings.size(); ++k) {
        const RingRaster::Ring& ring = rings[k];
        std::size_t from = runs[k].first;
#if defined(__SSE2__)
        // Four at a time: the blending, not memory, is most of a frame's ring pass.
        for (; from + 4 <= runs[k].second; from += 4) {
            for (std::size_t i = from + ahead; i < std::min(from + ahead + 4, runs[k].second); ++i)
                __builtin_prefetch(&frame[m_layers[i].at], 1);
            const LayerPixel* four = &m_layers[from];
            alignas(16) std::array<QRgb, 4> shown;
            _mm_store_si128(reinterpret_cast<__m128i*>(shown.data()),
                RingRaster::between(ring, _mm_setr_pd(four[0].distance, four[1].distance),
                    _mm_setr_pd(four[2].distance, four[3].distance),
                    _mm_setr_epi32(
                        int(four[0].beneath), int(four[1].beneath), int(four[2].beneath), int(four[3].beneath)),
                    _mm_setr_epi32(int(four[0].core), int(four[1].core), int(four[2].core), int(four[3].core))));
            for (std::size_t j = 0; j < 4; ++j)
                frame[four[j].at] = shown[j];
        }
#endif
        visit({ from, runs[k].second }, [&ring](const LayerPixel& pixel, QRgb& shown) {
            shown = RingRaster::between(ring, pixel.distance, pixel.beneath, pixel.core);
        });
    }
}

void PowerButton::applyContentLook(QPainter& painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_contentOpacity);
    const QPointF centre = squareRect().center();
    painter.translate(centre);
    painter.scale(m_scale, m_scale);
    painter.translate(-centre);
}

void PowerButton::paintAura(QPainter& painter) const
{
    painter.save();
    applyContentLook(painter);
    painter.drawImage(QPointF(0, 0), m_aura);
    painter.restore();
}

void PowerButton::paintCore(QPainter& painter) const
{
    painter.save();
    applyContentLook(painter);
    painter.drawImage(QPointF(0, 0), m_core);
    // Where the keyboard is: a ring just outside the button.
    if (hasFocus()) {
        painter.setOpacity(1);
        strokeCircle(painter, squareRect().center(), m_diameter + 10, QPen(Theme::accent(), 2));
    }
    painter.restore();
}

void PowerButton::paintLayers(QPainter& painter)
{
    renderCaches();
    paintAura(painter);
    if (m_pulseOpacity > 0)
        painter.drawImage(QPointF(0, 0), ringLayer());
    painter.drawImage(QPointF(0, 0), shownCore());
}

bool PowerButton::event(QEvent* event)
{
    const bool handled = QAbstractButton::event(event);
    switch (event->type()) {
    case QEvent::ParentChange:
        m_backdrop.invalidate();
        [[fallthrough]];
    case QEvent::Polish:
    case QEvent::StyleChange:
        // A style sheet's polish clears it; a button on its own has nothing beneath it to keep.
        setAttribute(Qt::WA_OpaquePaintEvent, !isWindow());
        break;
    default:
        break;
    }
    return handled;
}

void PowerButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_paintedPhase = m_pulsePhase;
    // A button on its own has nothing beneath it to keep.
    if (isWindow()) {
        paintLayers(painter);
        return;
    }
    renderCaches();
    const bool withRings = m_pulseOpacity > 0;
    composeLayers(withRings);
    composeFrame(withRings);
    painter.drawImage(QPointF(0, 0), m_frame);
}

} // namespace zarvo
