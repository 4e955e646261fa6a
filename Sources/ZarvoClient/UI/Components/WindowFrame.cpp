#include "ZarvoClient/UI/Components/WindowFrame.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStringList>

#include <algorithm>

namespace zarvo::WindowFrame {

namespace {
// The part of the window that must stay on a screen to be found and grabbed again.
constexpr int grabStrip = 40;

// The frame moved as little as needed to lie within the area; a frame larger than the area keeps its top left.
QRect movedInside(QRect frame, const QRect& area)
{
    frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width())));
    frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height())));
    return frame;
}
} // namespace

qreal currentScale()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary != nullptr ? primary->devicePixelRatio() : 1.0;
}

QString toText(const QRect& frame, qreal scale)
{
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .arg(QString::number(scale));
}

std::optional<QRect> fromText(const QString& text, qreal scale)
{
    const QStringList parts = text.split(u' ', Qt::SkipEmptyParts);
    if (parts.size() != 4 && parts.size() != 5)
        return std::nullopt;
    if (parts.size() == 5) {
        bool ok = false;
        const double savedScale = parts[4].toDouble(&ok);
        if (!ok || !qFuzzyCompare(savedScale, scale))
            return std::nullopt;
    }
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (values[2] <= 0 || values[3] <= 0)
        return std::nullopt;
    return QRect(values[0], values[1], values[2], values[3]);
}

QRect opening(
    const std::optional<QRect>& saved, const QSize& size, const QList<QRect>& screens, const QRect& primaryScreen)
{
    if (saved) {
        const QRect placed(saved->topLeft(), size);
        const QRect strip(placed.topLeft(), QSize(size.width(), std::min(grabStrip, size.height())));
        for (const QRect& screen : screens) {
            const QRect visible = screen.intersected(strip);
            if (visible.width() >= std::min(grabStrip, size.width()) && visible.height() >= strip.height() / 2)
                return movedInside(placed, screen);
        }
    }
    QRect centred(QPoint(), size);
    centred.moveCenter(primaryScreen.center());
    return movedInside(centred, primaryScreen);
}

QRect beside(const QRect& anchor, const QSize& size, const QRect& screen)
{
    constexpr int gap = 12;
    QRect right(QPoint(anchor.right() + 1 + gap, anchor.top()), size);
    if (screen.contains(QRect(right.topLeft(), QSize(size.width(), 1))))
        return movedInside(right, screen);
    QRect left(QPoint(anchor.left() - gap - size.width(), anchor.top()), size);
    if (screen.contains(QRect(left.topLeft(), QSize(size.width(), 1))))
        return movedInside(left, screen);
    return movedInside(right, screen);
}

QSize fitted(const QSize& design, qreal textScale, const QRect& available)
{
    const qreal grown = std::max(1.0, textScale);
    const QSize wanted(qRound(design.width() * grown), qRound(design.height() * grown));
    return available.isEmpty() ? wanted : wanted.boundedTo(available.size());
}

} // namespace zarvo::WindowFrame
