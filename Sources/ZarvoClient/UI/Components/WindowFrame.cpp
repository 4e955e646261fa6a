#include "ZarvoClient/UI/Components/WindowFrame.h"

#include <QStringList>

namespace zarvo::WindowFrame {

namespace {
// The part of the window that must stay on a screen to be found and grabbed again.
constexpr int grabStrip = 40;
} // namespace

QString toText(const QRect& frame)
{
    return QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

std::optional<QRect> fromText(const QString& text)
{
    const QStringList parts = text.split(u' ', Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return std::nullopt;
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
                return placed;
        }
    }
    QRect centred(QPoint(), size);
    centred.moveCenter(primaryScreen.center());
    return centred;
}

} // namespace zarvo::WindowFrame
