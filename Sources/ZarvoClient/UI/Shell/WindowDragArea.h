#pragma once

#include <QWidget>

namespace zarvo {

// An invisible handle: a press anywhere on it activates its window and hands the drag to the window
// system, which moves the window with the pointer. Children that take no clicks drag as well.
class WindowDragArea final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowDragArea)

public:
    explicit WindowDragArea(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace zarvo
