#include "Render.h"

#include "ZarvoClient/UI/Components/Theme.h"

#include <QDir>
#include <QPainter>
#include <QWidget>

namespace zarvo::test {

QImage render(QWidget& widget, const QString& name, Backdrop backdrop)
{
    // A view grabbed on its own is a window, which would paint the palette's background behind it.
    if (widget.isWindow())
        widget.setAttribute(Qt::WA_TranslucentBackground);
    const QImage grabbed = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QImage shown(grabbed.size(), QImage::Format_ARGB32);
    shown.fill(Qt::transparent);
    QPainter painter(&shown);
    if (backdrop == Backdrop::shell)
        Theme::paintShellBackground(painter, QRectF(shown.rect()));
    painter.drawImage(0, 0, grabbed);
    painter.end();
    QDir().mkpath(QStringLiteral(ZARVO_RENDER_DIR));
    shown.save(QStringLiteral(ZARVO_RENDER_DIR "/%1.png").arg(name));
    return grabbed;
}

QColor pixel(const QImage& image, int x, int y)
{
    return QColor::fromRgba(image.pixel(x, y));
}

bool near(const QColor& actual, const QColor& expected, int tolerance)
{
    return std::abs(actual.red() - expected.red()) <= tolerance
        && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance;
}

int countNear(const QImage& image, const QRect& area, const QColor& colour, int minimumAlpha, int tolerance)
{
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor candidate = pixel(image, x, y);
            if (candidate.alpha() > minimumAlpha && near(candidate, colour, tolerance))
                ++count;
        }
    }
    return count;
}

} // namespace zarvo::test
