#include "ZarvoClient/UI/Components/WindowFrame.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStringList>

#include <algorithm>
#include <cstdlib>

namespace zarvo::WindowFrame {

namespace {
// The part of the window that must stay on a screen to be found and grabbed again.
constexpr int grabStrip = 40;

// How far a window opened over another is moved, so the one below keeps its title bar in sight.
constexpr int cascadeStep = 32;

// The frame cut to the area's size and moved as little as needed to lie within it.
QRect movedInside(QRect frame, const QRect& area)
{
    if (!area.isEmpty())
        frame.setSize(frame.size().boundedTo(area.size()));
    frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width())));
    frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height())));
    return frame;
}

// Whether a window placed at `frame` would cover the title bar of one of `others` (or they share a corner).
bool coversATitle(const QRect& frame, const QList<QRect>& others)
{
    return std::ranges::any_of(others, [&](const QRect& other) {
        const QRect title(other.topLeft(), QSize(other.width(), cascadeStep));
        return frame.intersects(title) && std::abs(frame.top() - other.top()) < cascadeStep;
    });
}

// The frame moved on by a title bar's height, down and away from the anchor, until it covers no other title; one
// that would pass the screen's foot is made shorter, down to half its height, else starts again at the top.
QRect cascaded(QRect frame, const QRect& anchor, const QRect& screen, const QList<QRect>& others)
{
    const int away = frame.center().x() < anchor.center().x() ? -cascadeStep : cascadeStep;
    const int shortest = frame.height() / 2;
    const int tallest = frame.height();
    for (qsizetype tries = 0; tries <= others.size() && coversATitle(frame, others); ++tries) {
        QRect next = frame.translated(away, cascadeStep);
        if (next.bottom() > screen.bottom())
            next.setBottom(screen.bottom());
        if (next.height() < shortest) {
            next.moveTop(screen.top());
            next.setHeight(tallest);
        }
        frame = movedInside(next, screen);
    }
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

QRect beside(const QRect& anchor, const QSize& size, const QRect& screen, const QList<QRect>& others)
{
    constexpr int gap = 12;
    const QSize fitting = screen.isEmpty() ? size : size.boundedTo(screen.size());
    const QRect right(QPoint(anchor.right() + 1 + gap, anchor.top()), fitting);
    const QRect left(QPoint(anchor.left() - gap - fitting.width(), anchor.top()), fitting);
    QList<QRect> sides;
    for (const QRect& side : { right, left }) {
        if (screen.contains(QRect(side.topLeft(), QSize(side.width(), 1))))
            sides.append(movedInside(side, screen));
    }
    for (const QRect& side : sides) {
        if (!std::ranges::any_of(others, [&](const QRect& other) { return side.intersects(other); }))
            return side;
    }
    return cascaded(sides.isEmpty() ? movedInside(left, screen) : sides.first(), anchor, screen, others);
}

QSize fitted(const QSize& design, qreal textScale, const QRect& available)
{
    const qreal grown = std::max(1.0, textScale);
    const QSize wanted(qRound(design.width() * grown), qRound(design.height() * grown));
    return available.isEmpty() ? wanted : wanted.boundedTo(available.size());
}

} // namespace zarvo::WindowFrame
