#pragma once

#include <QImage>
#include <QWidget>

namespace zarvo {

// The muted dotted world map behind the network page, fading out downwards under a blue tint. It takes no
// clicks and runs no animation. The band it paints is 470 points high and starts 12 points above the
// widget's top edge, so the widget shows the band's lower 458 points; its look depends only on its width.
class WorldLayer final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorldLayer)

public:
    explicit WorldLayer(QWidget* parent = nullptr);
    // With other artwork in place of the shared map; a null image leaves only the tint.
    WorldLayer(const QImage& map, QWidget* parent = nullptr);

    // The shared map, read from the resources the first time it is asked for (the image drawn from the mask
    // when the tree built, else the mask); a null image when the artwork is missing.
    static const QImage& world();
    // The dotted map of a land mask: one line of '#' (land) and other characters (sea) per row.
    static QImage dottedMap(const QByteArray& mask);
    // Width of the map for the available width: 1.68 times it, at most 930 points.
    static qreal mapWidth(qreal availableWidth);

    static constexpr int bandHeight = 470;
    static constexpr int bandLift = 12;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage renderBand(qreal ratio) const;

    QImage m_map;
    QImage m_band;
};

} // namespace zarvo
