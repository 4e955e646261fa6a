/*
 * Draws a small picture with a glow behind it and moves it back and forth. A looping animation
 * turns time into a progress from 0 to 1, pose() turns that into an offset and a tilt, and
 * paintEvent draws the cached image from glowing() under that transform. Showing the widget starts
 * the movement; setState drops the cached image, goes back to rest and starts again later.
 * m_animating tells rest from a held pose, since a mark can hold a pose with no animation running.
 */
#include "ZarvoClient/UI/Features/Assistant/OssiaMark.h"

#include "ZarvoClient/UI/Components/ImageBlur.h"
#include "ZarvoClient/UI/Features/Assistant/OssiaPictures.h"

#include <QEasingCurve>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

namespace zarvo {

namespace {

constexpr qreal rowMarkSize = 20;

const QColor& glowColour()
{
    static const QColor colour(0x13, 0xC8, 0xE3);
    return colour;
}

struct Glow
{
    qreal opacity;
    qreal radius;
};
// Drawn in this order, so the wider, fainter halo lies over the tighter one. Radii are in points.
constexpr Glow glows[] = { { 0.78, 8 }, { 0.46, 12 } };

QImage tinted(const QImage& shape, const QColor& colour)
{
    QImage glow = shape;
    QPainter painter(&glow);
    // SourceIn keeps the alpha of the shape and replaces its colours, which leaves a flat
    // silhouette.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(glow.rect(), colour);
    return glow;
}

} // namespace

OssiaMark::OssiaMark(OssiaState state, qreal size, QWidget* parent)
    : OssiaMark(state, size, OssiaPictures::shared(), false, parent)
{
}

OssiaMark::OssiaMark(OssiaState state, qreal size, OssiaPictures& pictures, bool reduceMotion, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_size(size)
    , m_pictures(pictures)
    , m_reduceMotion(reduceMotion)
    , m_animation(new QVariantAnimation(this))
{
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
    // One run goes out and back; each way eases in and out.
    m_animation->setStartValue(0.0);
    // 0 to 1 is the way out and 1 to 2 the way back: at 1.5 the curve is asked for 0.5, which
    // InOutSine maps to 0.5, halfway home.
    m_animation->setEndValue(2.0);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        static const QEasingCurve curve(QEasingCurve::InOutSine);
        const qreal t = value.toReal();
        m_progress = curve.valueForProgress(t <= 1 ? t : 2 - t);
        update();
    });
}

void OssiaMark::setState(OssiaState state)
{
    if (state == m_state)
        return;
    m_state = state;
    m_glowing = {};
    stopMoving();
    update();
    // The timer is tied to this widget and is dropped if the widget is destroyed first.
    QTimer::singleShot(0, this, &OssiaMark::startMoving);
}

OssiaMarkPose OssiaMark::pose() const
{
    if (!m_animating)
        return {};
    if (isMoving())
        return ossiaMarkPose(m_state, m_progress);
    return ossiaMarkStillPose(m_state, m_reduceMotion);
}

bool OssiaMark::isMoving() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

QSize OssiaMark::sizeHint() const
{
    return size();
}

void OssiaMark::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_animating)
        startMoving();
}

void OssiaMark::startMoving()
{
    m_animating = true;
    m_progress = 0;
    // No stroke means idle or reduced motion: the animation stays stopped and pose() takes the
    // still pose. A stroke of 850 ms gives a run of 1700 ms.
    if (const auto stroke = ossiaMarkStrokeMs(m_state, m_reduceMotion)) {
        m_animation->setDuration(2 * *stroke);
        m_animation->start();
    }
    update();
}

void OssiaMark::stopMoving()
{
    m_animation->stop();
    m_animating = false;
    m_progress = 0;
}

const QImage& OssiaMark::glowing()
{
    const qreal ratio = devicePixelRatioF();
    // A new pixel ratio, as after a move to another screen, rebuilds the image; otherwise frames
    // reuse it and skip the blurring.
    if (!m_glowing.isNull() && m_glowingRatio == ratio)
        return m_glowing;
    const QSize pixels = (QSizeF(width(), height()) * ratio).toSize();
    QImage canvas(pixels, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    const QImage picture = m_pictures.image(ossiaPictureName(m_state));
    if (!picture.isNull()) {
        const QImage fitted = picture.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                  .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QPoint corner((pixels.width() - fitted.width()) / 2, (pixels.height() - fitted.height()) / 2);
        QImage shape(pixels, QImage::Format_ARGB32_Premultiplied);
        shape.fill(Qt::transparent);
        // The temporary painter ends with this statement, so the shape is finished before the
        // halos copy it.
        QPainter(&shape).drawImage(corner, fitted);

        QPainter painter(&canvas);
        for (const Glow& glow : glows) {
            QImage halo = tinted(shape, glowColour());
            // The canvas is in device pixels, so the radius scales with it: 8 points at ratio 2
            // become 16 pixels.
            ImageBlur::blur(halo, glow.radius * ratio);
            painter.setOpacity(glow.opacity);
            painter.drawImage(0, 0, halo);
        }
        painter.setOpacity(1);
        painter.drawImage(0, 0, shape);
    }
    canvas.setDevicePixelRatio(ratio);
    // Without a picture the transparent canvas is cached too, so the lookup is repeated only after
    // a change of state or ratio.
    m_glowing = canvas;
    m_glowingRatio = ratio;
    return m_glowing;
}

void OssiaMark::paintEvent(QPaintEvent*)
{
    const QImage& image = glowing();
    const OssiaMarkPose now = pose();
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre = QRectF(rect()).center();
    // Points go through these calls in reverse: centre to the origin, tilt, then back with the
    // offset added, so the picture turns about its own middle.
    painter.translate(centre.x() + now.dx, centre.y() + now.dy);
    painter.rotate(now.degrees);
    painter.translate(-centre);
    painter.drawImage(QPointF(0, 0), image);
}

QWidget* makeOssiaRowMark()
{
    return new OssiaMark(OssiaState::idle, rowMarkSize);
}

} // namespace zarvo
