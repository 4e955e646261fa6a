/*
 * Paints the page bar by hand and reports which page was chosen. The surface, the bubble and the
 * slots are drawn from m_activeX, the bubble's centre, and m_rise, how far each slot is lifted;
 * animations write both and ask for a repaint. Unpainted buttons lie over the slots to take
 * clicks, keyboard focus and accessible names. A click just emits routeChosen: the bar moves when
 * setCurrent is called. Slot indexes are logical, and visualPosition turns them into places on
 * screen.
 */
#include "ZarvoClient/UI/Shell/BottomNav.h"

#include "ZarvoClient/UI/Components/Motion.h"
#include "ZarvoClient/UI/Components/Symbol.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Shell/BottomNavLayout.h"
#include "ZarvoClient/UI/Shell/ShapeShadow.h"

#include <QAbstractButton>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace zarvo {

namespace {

using namespace BottomNavLayout;

// The main window's width.
constexpr int preferredWidth = 500;
constexpr int moveMs = 360;
constexpr int riseMs = 420;
constexpr qreal iconSize = 22;
constexpr qreal dotSize = 7;

// A rectangle with its own radius at each top corner and square bottom corners.
QPainterPath topRounded(const QRectF& rect, qreal topLeft, qreal topRight)
{
    // Limits each radius to half the rectangle's sides, so the two corners cannot overlap on a
    // narrow piece: at 20 wide, a radius of 24 becomes 10.
    topLeft = std::min({ topLeft, rect.width() / 2, rect.height() / 2 });
    topRight = std::min({ topRight, rect.width() / 2, rect.height() / 2 });
    QPainterPath path;
    path.moveTo(rect.left(), rect.bottom());
    path.lineTo(rect.left(), rect.top() + topLeft);
    path.quadTo(rect.topLeft(), QPointF(rect.left() + topLeft, rect.top()));
    path.lineTo(rect.right() - topRight, rect.top());
    path.quadTo(rect.topRight(), QPointF(rect.right(), rect.top() + topRight));
    path.lineTo(rect.right(), rect.bottom());
    path.closeSubpath();
    return path;
}

// Progress is not clamped, so a value past 1 carries on beyond the end: between(10, 20, 1.1) gives
// 21.
qreal between(qreal from, qreal to, qreal progress)
{
    return from + (to - from) * progress;
}

// A slot's button over the painted bar: the bar draws it, the theme its focus ring.
class BottomNavItem final : public QAbstractButton
{
public:
    explicit BottomNavItem(QWidget* parent)
        : QAbstractButton(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override { }
};

} // namespace

BottomNav::BottomNav(QWidget* parent)
    : QWidget(parent)
    , m_move(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(int(barHeight) + overhang);
    setCursor(Qt::PointingHandCursor);
    m_move->setDuration(moveMs);
    // The first control point lies above 1, so the bubble can run slightly past its target before
    // it settles.
    m_move->setEasingCurve(Motion::cubic({ 0.22, 1.1 }, { 0.3, 1.0 }));
    connect(m_move, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_activeX = value.toReal();
        update();
    });
    // activeIndex is used to index the slot arrays here and in setCurrent, so it has to give a
    // valid slot for any page the bar is set to.
    const int active = activeIndex(m_current);
    for (int index = 0; index < int(pageSlots.size()); ++index) {
        auto* rise = new QVariantAnimation(this);
        rise->setDuration(riseMs);
        rise->setEasingCurve(Motion::cubic({ 0.23, 1.24 }, { 0.34, 1.0 }));
        // index is captured by value, so each animation writes the m_rise entry of its own slot.
        connect(rise, &QVariantAnimation::valueChanged, this, [this, index](const QVariant& value) {
            m_rise[index] = value.toReal();
            update();
        });
        m_riseAnimations[index] = rise;
        m_rise[index] = index == active ? 1 : 0;
    }
    // A starting value for the preferred width; resizeEvent replaces it with one for the real
    // width and layout direction.
    m_activeX = BottomNavLayout::activeX(preferredWidth, active);
    setAccessibleName(tr("Pages"));
    for (int index = 0; index < int(pageSlots.size()); ++index) {
        auto* item = new BottomNavItem(this);
        const AppPage page = pageSlots[index].page;
        item->setObjectName(QStringLiteral("navItem%1").arg(index));
        item->setAccessibleName(title(page));
        item->setToolTip(title(page));
        connect(item, &QAbstractButton::clicked, this, [this, page] { emit routeChosen(route(page)); });
        m_items[index] = item;
    }
    // Both calls go through all of m_items, so they have to come after the loop that fills it.
    describeItems();
    placeItems();
}

QAbstractButton* BottomNav::item(AppPage page) const
{
    for (int index = 0; index < int(pageSlots.size()); ++index)
        if (pageSlots[index].page == page)
            return m_items[index];
    return nullptr;
}

QList<QWidget*> BottomNav::items() const
{
    return QList<QWidget*>(m_items.begin(), m_items.end());
}

void BottomNav::placeItems()
{
    // The buttons start below the overhang, the strip at the top that the bubble can rise into.
    // Clicks in that strip reach the bar's own mouseReleaseEvent.
    for (int index = 0; index < int(pageSlots.size()); ++index)
        m_items[index]->setGeometry(
            int(slotWidth() * visualPosition(index)), overhang, int(slotWidth()), height() - overhang);
    // Tab walks the slots in reading order, right to left when the bar is mirrored.
    const QList<QWidget*> shown = items();
    for (qsizetype position = 1; position < shown.size(); ++position)
        setTabOrder(shown[position - 1], shown[position]);
}

// Tells assistive technology what the bar otherwise shows by painting alone, so it must run
// whenever m_current or m_unread changes. With settings current and 3 unread, the parts join as
// "Current page, 3 unread notification(s)".
void BottomNav::describeItems()
{
    const int active = activeIndex(m_current);
    for (int index = 0; index < int(pageSlots.size()); ++index) {
        QString description = index == active ? tr("Current page") : QString();
        if (pageSlots[index].page == AppPage::settings && m_unread > 0)
            description = (description.isEmpty() ? QString() : description + QStringLiteral(", "))
                + tr("%n unread notification(s)", nullptr, m_unread);
        m_items[index]->setAccessibleDescription(description);
    }
}

void BottomNav::setCurrent(AppPage page)
{
    const int before = activeIndex(m_current);
    m_current = page;
    const int after = activeIndex(page);
    // Two pages may belong to one slot; m_current has then changed already, but nothing on the bar
    // has to move.
    if (before == after)
        return;
    describeItems();
    // bubbleX reads m_current, so it must come after the assignment above.
    const qreal targetX = bubbleX();
    const bool animate = isVisible();
    // Moves one value to its target, by animation when the bar is visible and at once when it is
    // not. The animation starts from the present value, so a page change in the middle of a move
    // carries on from there without a jump.
    const auto go = [animate](QVariantAnimation* animation, qreal from, qreal to, qreal& value) {
        animation->stop();
        if (!animate) {
            value = to;
            return;
        }
        animation->setStartValue(from);
        animation->setEndValue(to);
        animation->start();
    };
    go(m_move, m_activeX, targetX, m_activeX);
    go(m_riseAnimations[before], m_rise[before], 0.0, m_rise[before]);
    go(m_riseAnimations[after], m_rise[after], 1.0, m_rise[after]);
    update();
}

void BottomNav::setUnreadNotifications(int count)
{
    if (count == m_unread)
        return;
    m_unread = count;
    describeItems();
    update();
}

QSize BottomNav::sizeHint() const
{
    return { preferredWidth, int(barHeight) + overhang };
}

// Mirrors the index in right-to-left layouts: with four slots, index 1 is drawn at position 2. The
// mapping is its own inverse, so mouseReleaseEvent also uses it to turn a position back into an
// index.
int BottomNav::visualPosition(int index) const
{
    return layoutDirection() == Qt::RightToLeft ? int(pageSlots.size()) - 1 - index : index;
}

qreal BottomNav::bubbleX() const
{
    return BottomNavLayout::activeX(width(), visualPosition(activeIndex(m_current)));
}

qreal BottomNav::slotWidth() const
{
    // Divides as a real number, so no width is lost: 500 over eight slots gives 62.5, not 62.
    return width() / qreal(pageSlots.size());
}

void BottomNav::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A running move aims at a target worked out for the old width, so it is stopped and the
    // bubble put straight in its new place. The rise animations do not depend on the width and
    // carry on.
    m_move->stop();
    m_activeX = bubbleX();
    placeItems();
}

void BottomNav::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) {
        placeItems();
        m_move->stop();
        m_activeX = bubbleX();
        update();
    }
}

void BottomNav::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing outside the bar cancels the click, as it does on a button.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    const int position = std::clamp(int(event->position().x() / slotWidth()), 0, int(pageSlots.size()) - 1);
    emit routeChosen(route(pageSlots[visualPosition(position)].page));
}

void BottomNav::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moves the origin below the overhang, so the painting code can use the layout's own heights,
    // with 0 at the top of the bar. The order then matters: the bubble covers the surface, and the
    // icons go on top of the bubble.
    painter.translate(0, overhang);
    paintSurface(painter, m_activeX);
    paintBubble(painter, m_activeX);
    for (int index = 0; index < int(pageSlots.size()); ++index)
        paintSlot(painter, index, m_rise[index]);
}

void BottomNav::paintSurface(QPainter& painter, qreal activeX) const
{
    // The surface comes in two pieces, left and right of the bubble, and a piece without width is
    // left out. Shoulder radii face the bubble and outer radii the ends of the bar. Both pieces go
    // into one path, so they share a single shadow and gradient.
    const Surface pieces = surface(width(), activeX);
    const qreal pieceHeight = barHeight - surfaceTop;
    QPainterPath shape;
    if (pieces.leftWidth > 0)
        shape.addPath(topRounded(QRectF(0, surfaceTop, pieces.leftWidth, pieceHeight), outerRadius, shoulderRadius));
    if (pieces.rightWidth > 0)
        shape.addPath(
            topRounded(QRectF(pieces.rightX, surfaceTop, pieces.rightWidth, pieceHeight), shoulderRadius, outerRadius));
    ShapeShadow::paint(painter, shape, Theme::rgb(2, 6, 23, 0.48), 14, QPointF(0, 14));
    QLinearGradient fill(0, surfaceTop, 0, barHeight);
    fill.setColorAt(0, Theme::rgb(4, 8, 14, 0.95));
    fill.setColorAt(1, Theme::rgb(3, 7, 12, 0.97));
    painter.fillPath(shape, fill);
}

void BottomNav::paintBubble(QPainter& painter, qreal activeX) const
{
    const QRectF circle(activeX - bubbleSize / 2, bubbleTop, bubbleSize, bubbleSize);
    QPainterPath shape;
    shape.addEllipse(circle);
    ShapeShadow::paint(painter, shape, Theme::rgb(85, 213, 255, 0.72), 9);
    ShapeShadow::paint(painter, shape, Theme::rgb(85, 213, 255, 0.36), 15);
    QLinearGradient fill(circle.topLeft(), circle.bottomLeft());
    fill.setColorAt(0, Theme::rgb(96, 200, 234));
    fill.setColorAt(1, Theme::rgb(64, 159, 191));
    painter.fillPath(shape, fill);
    // The rim shows on the upper half only, fading out towards the middle.
    QLinearGradient rim(circle.topLeft(), QPointF(circle.left(), circle.center().y()));
    rim.setColorAt(0, Theme::rgb(255, 255, 255, 0.45));
    rim.setColorAt(1, Theme::rgb(255, 255, 255, 0));
    painter.setPen(QPen(QBrush(rim), 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    // A pen 1 wide is centred on its path, so the half-pixel inset keeps the rim inside the
    // circle.
    painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
}

void BottomNav::paintSlot(QPainter& painter, int index, qreal rise) const
{
    const Slot& slot = pageSlots[index];
    const qreal left = slotWidth() * visualPosition(index);
    const bool active = index == activeIndex(m_current);
    // At rise 0 the icon's box is at its resting height, and at 1 it coincides with the bubble's,
    // which centres the icon in the bubble.
    const qreal boxTop = between(inactiveIconTop, bubbleTop, rise);
    const QRectF icon(left + (slotWidth() - iconSize) / 2, boxTop + (bubbleSize - iconSize) / 2, iconSize, iconSize);
    const QColor colour = active ? Theme::rgb(4, 20, 30) : Theme::textSecondary();
    // The symbol is rendered in device pixels and drawn into a 22-unit square, so it stays sharp:
    // at a scale of 2 the image is 44 pixels wide.
    const qreal scale = painter.device()->devicePixelRatioF();
    const QImage image = Symbol::image(QString::fromLatin1(slot.symbol), colour, qRound(iconSize * scale));
    if (!image.isNull())
        painter.drawImage(icon, image);
    if (slot.page == AppPage::settings && m_unread > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::danger());
        // The dot overlaps the icon's top right corner: it starts 2 units inside the right edge,
        // ends 5 beyond it and sits 3 above the top.
        painter.drawEllipse(QRectF(icon.right() - dotSize + 5, icon.top() - 3, dotSize, dotSize));
    }
    // The title belongs to lifted slots. It fades in with the rise, and the opacity is clamped
    // because the animation can overshoot 1.
    if (rise <= 0)
        return;
    QFont font = Theme::font(10, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
    painter.setFont(font);
    painter.setOpacity(std::clamp<qreal>(rise, 0, 1));
    painter.setPen(Theme::rgb(79, 220, 255));
    const qreal titleTop = between(inactiveTitleTop, activeTitleTop, rise);
    painter.drawText(
        QRectF(left, titleTop, slotWidth(), 16), Qt::AlignHCenter | Qt::AlignTop, title(slot.page).toUpper());
    // The same painter goes on to the next slot, which would otherwise be drawn faded.
    painter.setOpacity(1);
}

} // namespace zarvo
