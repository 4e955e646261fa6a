/*
 * Draws a cross centred in a fixed square button. The square's size and the painted cross both
 * start from the same symbol side, so the margin around it stays even.
 */
#include "ZarvoClient/UI/Components/DismissButton.h"

#include "ZarvoClient/UI/Components/Symbol.h"
#include "ZarvoClient/UI/Components/Theme.h"

#include <QPainter>

#include <cmath>

namespace zarvo {

namespace {
constexpr qreal symbolPointSize = 9;
constexpr qreal margin = 6;
} // namespace

DismissButton::DismissButton(const QString& help, QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("dismissButton"));
    setToolTip(help);
    setAccessibleName(help);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize DismissButton::sizeHint() const
{
    // Rounded up so the margin is never cut: a symbol side of 10.4 gives 22.4, so 23.
    const int side = int(std::ceil(Symbol::sideFor(symbolPointSize) + 2 * margin));
    return { side, side };
}

void DismissButton::paintEvent(QPaintEvent*)
{
    const qreal ratio = devicePixelRatioF();
    const qreal side = Symbol::sideFor(symbolPointSize);
    // Rendered in device pixels to stay sharp: a side of 10 at ratio 1.5 asks for 15 pixels.
    QImage cross = Symbol::image(QStringLiteral("xmark"), Theme::textTertiary(), int(std::ceil(side * ratio)));
    cross.setDevicePixelRatio(ratio);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre = QRectF(rect()).center();
    painter.drawImage(QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), cross);
}

} // namespace zarvo
