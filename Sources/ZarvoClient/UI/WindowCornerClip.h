#pragma once

#include <QWidget>

namespace zarvo {

// Lies over one corner of the window's content and makes what is outside the rounded window shape there
// transparent, so no child can paint into the corner. Only the corner's square: a widget over the whole window
// would make every repaint anywhere (the power button's pulse) paint the whole stack of widgets beneath it again.
// Takes no clicks; its owner keeps it on top.
class WindowCornerClip final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowCornerClip)

public:
    WindowCornerClip(Qt::Corner corner, qreal radius, QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Follows the window's size.
    void place();

    Qt::Corner m_corner;
    qreal m_radius;
};

} // namespace zarvo
