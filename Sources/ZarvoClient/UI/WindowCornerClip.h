#pragma once

#include <QWidget>

namespace zarvo {

// Lies over the whole window's content and makes everything outside the rounded window shape
// transparent, so no child can paint into the corners. Takes no clicks; its owner keeps it on top.
class WindowCornerClip final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowCornerClip)

public:
    WindowCornerClip(qreal radius, QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
};

} // namespace zarvo
