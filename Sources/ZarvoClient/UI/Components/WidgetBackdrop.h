#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>

class QWidget;

namespace zarvo {

// What lies beneath a widget: its ancestors and the widgets stacked below it, painted once into an image the
// widget's size, so a widget that repaints often can paint opaque over it instead of having all of them painted
// again at every frame. The image is painted again when the widget's place in its window, the window's size or
// the pixel ratio change, or when told (invalidate) that something beneath changed in place.
class WidgetBackdrop final
{
public:
    explicit WidgetBackdrop(const QWidget& widget);

    const QImage& image();
    void invalidate();

private:
    struct Placement
    {
        QPoint inWindow;
        QSize windowSize;
        qreal ratio = 0;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        QSize size;
        bool operator==(const Placement&) const = default;
    };

    Placement placement() const;
    void paint();

    const QWidget& m_widget;
    Placement m_painted;
    QImage m_image;
};

} // namespace zarvo
