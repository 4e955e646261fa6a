#include "ZarvoClient/UI/Components/Symbol.h"

#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/UI/Components/ResourceFile.h"
#include "ZarvoFoundation/Files.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <memory>

namespace zarvo::Symbol {

namespace {

constexpr qint64 maximumIconBytes = 64 * 1024;

QSvgRenderer* renderer(const QString& name)
{
    // Icons are read once and kept for the life of the process; the GUI thread is their only user.
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    if (const auto found = renderers.constFind(name); found != renderers.cend())
        return found->get();
    auto loaded = std::make_shared<QSvgRenderer>();
    const auto bytes = Files::readBytes(ResourceFile::path(QStringLiteral("icons/%1.svg").arg(name)), maximumIconBytes);
    if (!bytes || !loaded->load(*bytes)) {
        Log::error(QStringLiteral("Icon \"%1\" is missing or unreadable").arg(name));
        loaded.reset();
    }
    renderers.insert(name, loaded);
    return loaded.get();
}

} // namespace

QImage image(const QString& name, const QColor& colour, int side)
{
    QSvgRenderer* svg = renderer(name);
    if (svg == nullptr || side <= 0)
        return {};
    QImage result(side, side, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    svg->render(&painter, QRectF(0, 0, side, side));
    // The icon's own colour is ignored: only its shape counts.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), colour);
    return result;
}

} // namespace zarvo::Symbol
