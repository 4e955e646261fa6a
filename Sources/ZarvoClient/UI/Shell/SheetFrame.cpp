/*
 * Gives subclasses a fixed-width column to fill, paints its background and turns Escape into a
 * signal.
 */
#include "ZarvoClient/UI/Shell/SheetFrame.h"

#include "ZarvoClient/UI/Components/Theme.h"

#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace zarvo {

SheetFrame::SheetFrame(int width, int margin, int spacing, QWidget* parent)
    : QWidget(parent)
    , m_column(new QVBoxLayout(this))
{
    setFixedWidth(width);
    m_column->setContentsMargins(margin, margin, margin, margin);
    m_column->setSpacing(spacing);
}

void SheetFrame::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // The event stays accepted, so Escape does not travel on to the parent; other keys take
        // the base class's handling.
        emit escapePressed();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SheetFrame::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Theme::surface());
}

} // namespace zarvo
