#include "ZarvoClient/UI/Components/Symbol.h"

#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/UI/Components/ResourceFile.h"
#include "ZarvoFoundation/Files.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QPainter>

#include <utility>

namespace zarvo::Symbol {

namespace {

constexpr qint64 maximumIconBytes = 64 * 1024;

// The icon's shape at one size. Drawn through Qt's image plugin for SVG rather than the SVG library itself, which
// then loads with the first icon shown instead of with the program: the first screens show none.
QImage drawShape(const QString& name, int side)
{
    const auto bytes = Files::readBytes(ResourceFile::path(QStringLiteral("icons/%1.svg").arg(name)), maximumIconBytes);
    if (bytes) {
        QBuffer source;
        source.setData(*bytes);
        source.open(QIODevice::ReadOnly);
        QImageReader reader(&source, "svg");
        reader.setScaledSize({ side, side });
        if (const QImage drawn = reader.read(); !drawn.isNull())
            return drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    Log::error(QStringLiteral("Icon \"%1\" is missing or unreadable").arg(name));
    return {};
}

const QImage& shape(const QString& name, int side)
{
    // Each shape is drawn once a size and kept for the life of the process (views repaint them often, at a few
    // sizes); the GUI thread is their only user.
    static QHash<std::pair<QString, int>, QImage> shapes;
    const std::pair key { name, side };
    if (const auto found = shapes.constFind(key); found != shapes.cend())
        return *found;
    return *shapes.insert(key, drawShape(name, side));
}

} // namespace

QImage image(const QString& name, const QColor& colour, int side)
{
    if (side <= 0)
        return {};
    QImage result = shape(name, side);
    if (result.isNull())
        return {};
    // The icon's own colour is ignored: only its shape counts.
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), colour);
    return result;
}

} // namespace zarvo::Symbol
