#pragma once

#include "ZarvoClient/UI/Model/AppRoute.h"

#include <QList>
#include <QWidget>

#include <array>

class QAbstractButton;
class QVariantAnimation;

namespace zarvo {

// The navigation bar along the bottom of the shell: five page slots on a dark surface, the current one
// risen into a glowing bubble that sits in a notch of the surface. A tap only asks for a route; the bar
// moves when the shell passes the new page back in.
class BottomNav final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BottomNav)

public:
    // The bubble reaches this far above the bar, so the widget is that much taller than the bar.
    static constexpr int overhang = 6;

    explicit BottomNav(QWidget* parent = nullptr);

    AppPage current() const { return m_current; }
    // Moves the bubble and the icons with their animations (at once while the bar is hidden).
    void setCurrent(AppPage page);
    // The settings icon carries a dot while the count is above 0.
    void setUnreadNotifications(int count);

    QSize sizeHint() const override;
    // The slot's button: focusable, named for its page, for the keyboard and screen readers.
    QAbstractButton* item(AppPage page) const;
    // The items in reading order.
    QList<QWidget*> items() const;

signals:
    void routeChosen(const AppRoute& route);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void paintSurface(QPainter& painter, qreal activeX) const;
    void paintBubble(QPainter& painter, qreal activeX) const;
    void paintSlot(QPainter& painter, int index, qreal rise) const;
    qreal slotWidth() const;
    // Slots run right to left in a right-to-left layout.
    int visualPosition(int index) const;
    qreal bubbleX() const;
    void placeItems();
    void describeItems();

    AppPage m_current = AppPage::network;
    int m_unread = 0;
    qreal m_activeX = 0;
    std::array<qreal, 5> m_rise {}; // 0 at rest below, 1 risen into the bubble
    QVariantAnimation* m_move;
    std::array<QVariantAnimation*, 5> m_riseAnimations {};
    std::array<QAbstractButton*, 5> m_items {};
};

} // namespace zarvo
