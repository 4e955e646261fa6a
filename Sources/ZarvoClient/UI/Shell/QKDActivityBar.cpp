/*
 * Draws a capsule of light whose position comes from an endlessly looping animation. Each
 * animation value is stored as a fraction of the width and asks for a repaint, and painting turns
 * it into pixels. The animation first starts when the bar is shown; the phase only selects the
 * colours.
 */
#include "ZarvoClient/UI/Shell/QKDActivityBar.h"

#include "ZarvoClient/UI/Shell/ShapeShadow.h"
#include "ZarvoClient/UI/Shell/TopBarStyle.h"

#include <QPainter>
#include <QVariantAnimation>

namespace zarvo {

namespace {
// A fraction of the bar's width. The header's initial m_offset is this value negated, so the two
// change together.
constexpr qreal lightWidth = 0.28;
constexpr int sweepMs = 1150;
} // namespace

QKDActivityBar::QKDActivityBar(QKDActivity activity, QWidget* parent)
    : QWidget(parent)
    , m_activity(activity)
    , m_sweep(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(barHeight);
    // The capsule lies just outside the left edge at the start and just outside the right edge at
    // the end, so it does not jump in view when the loop restarts.
    m_sweep->setStartValue(-lightWidth);
    m_sweep->setEndValue(1.0);
    m_sweep->setDuration(sweepMs);
    m_sweep->setLoopCount(-1);
    connect(m_sweep, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_offset = value.toReal();
        update();
    });
}

void QKDActivityBar::setActivity(QKDActivity activity)
{
    if (activity == m_activity)
        return;
    m_activity = activity;
    update();
}

void QKDActivityBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_sweep->state() != QAbstractAnimation::Running)
        m_sweep->start();
}

void QKDActivityBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(rect());
    const TopBarStyle::ActivityColours colours = TopBarStyle::activityColours(m_activity);
    // In a bar 200 wide, an offset of 0.5 puts the light from 100 to 156.
    const QRectF light(m_offset * width(), 0, lightWidth * width(), height());
    QPainterPath capsule;
    capsule.addRoundedRect(light, height() / 2.0, height() / 2.0);
    ShapeShadow::paint(painter, capsule, colours.glow, 7);
    QLinearGradient fill(light.topLeft(), light.topRight());
    fill.setColorAt(0, colours.stops[0]);
    fill.setColorAt(0.5, colours.stops[1]);
    fill.setColorAt(1, colours.stops[2]);
    painter.fillPath(capsule, fill);
}

} // namespace zarvo
