#include "ZarvoClient/UI/WindowCornerClip.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace zarvo {

WindowCornerClip::WindowCornerClip(Qt::Corner corner, qreal radius, QWidget* window)
    : QWidget(window)
    , m_corner(corner)
    , m_radius(radius)
{
    setObjectName(QStringLiteral("windowCornerClip"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    place();
    window->installEventFilter(this);
}

bool WindowCornerClip::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void WindowCornerClip::place()
{
    const QRect window = parentWidget()->rect();
    const int side = int(std::ceil(m_radius));
    const bool right = m_corner == Qt::TopRightCorner || m_corner == Qt::BottomRightCorner;
    const bool bottom = m_corner == Qt::BottomLeftCorner || m_corner == Qt::BottomRightCorner;
    const QRect square(right ? window.width() - side : 0, bottom ? window.height() - side : 0, side, side);
    setGeometry(square);
}

void WindowCornerClip::paintEvent(QPaintEvent*)
{
    // Made for each paint, which is rare: a kept path would keep the painter's converted copy of it as well.
    QPainterPath outside;
    outside.addRect(QRectF(geometry()));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(parentWidget()->rect()), m_radius, m_radius);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillPath(outside.subtracted(shape).translated(-pos()), Qt::transparent);
}

} // namespace zarvo
