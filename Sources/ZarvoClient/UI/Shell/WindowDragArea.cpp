/*
 * Turns a left press into a window move run by the window system, and leaves other buttons to the
 * default QWidget handling.
 */
#include "ZarvoClient/UI/Shell/WindowDragArea.h"

#include <QMouseEvent>
#include <QWindow>

namespace zarvo {

WindowDragArea::WindowDragArea(QWidget* parent)
    : QWidget(parent)
{
}

void WindowDragArea::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    QWidget* top = window();
    top->activateWindow();
    if (QWindow* handle = top->windowHandle())
        handle->startSystemMove();
    event->accept();
}

} // namespace zarvo
