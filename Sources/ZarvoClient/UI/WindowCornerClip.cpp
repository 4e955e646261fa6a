#include "ZarvoClient/UI/WindowCornerClip.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace zarvo {

WindowCornerClip::WindowCornerClip(qreal radius, QWidget* window)
    : QWidget(window)
    , m_radius(radius)
{
    setObjectName(QStringLiteral("windowCornerClip"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(window->rect());
    window->installEventFilter(this);
}

bool WindowCornerClip::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void WindowCornerClip::paintEvent(QPaintEvent*)
{
    QPainterPath outside;
    outside.addRect(QRectF(rect()));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillPath(outside.subtracted(shape), Qt::transparent);
}

} // namespace zarvo
