#include "ZarvoClient/UI/Shell/TopBarButton.h"

#include "ZarvoClient/UI/Components/Motion.h"
#include "ZarvoClient/UI/Shell/TopBarStyle.h"

#include <QPainter>
#include <QVariantAnimation>

namespace zarvo {

namespace {
// Room round the glyph for the focus ring.
constexpr int side = 26;
constexpr int turnMs = 900;
constexpr int restMs = 200;
} // namespace

TopBarButton::TopBarButton(const QString& glyph, const QString& label, QWidget* parent)
    : QAbstractButton(parent)
    , m_spin(new QVariantAnimation(this))
{
    setText(glyph);
    setToolTip(label);
    setAccessibleName(label);
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_rotation = value.toReal();
        update();
    });
}

void TopBarButton::setSpinning(bool spinning)
{
    if (spinning == m_spinning)
        return;
    m_spinning = spinning;
    m_spin->stop();
    m_spin->setStartValue(spinning ? 0.0 : m_rotation);
    m_spin->setEndValue(spinning ? 360.0 : 0.0);
    m_spin->setDuration(spinning ? turnMs : restMs);
    m_spin->setEasingCurve(spinning ? QEasingCurve(QEasingCurve::Linear) : Motion::easeOut());
    m_spin->setLoopCount(spinning ? -1 : 1);
    m_spin->start();
}

QSize TopBarButton::sizeHint() const
{
    return { side, side };
}

void TopBarButton::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TopBarButton::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void TopBarButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(m_rotation);
    painter.translate(-width() / 2.0, -height() / 2.0);
    QFont font = this->font();
    font.setPointSizeF(18);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    painter.setPen(TopBarStyle::glyphColour(m_hovering));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace zarvo
