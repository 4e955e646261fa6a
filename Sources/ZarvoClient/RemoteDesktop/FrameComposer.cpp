#include "ZarvoClient/RemoteDesktop/FrameComposer.h"

#include <QBuffer>
#include <QPainter>

namespace zarvo {

namespace {

constexpr int largestSide = 16384;

int field(const QJsonObject& header, const char* name)
{
    return header.value(QLatin1String(name)).toInt(-1);
}

// Copies w×h RGBA pixels; absent when the payload holds another amount.
QImage rgbaImage(int width, int height, const QByteArray& payload)
{
    if (width <= 0 || height <= 0 || width > largestSide || height > largestSide
        || payload.size() != qsizetype(width) * height * 4)
        return {};
    return QImage(
        reinterpret_cast<const uchar*>(payload.constData()), width, height, width * 4, QImage::Format_RGBA8888)
        .copy();
}

// Whether an area of this size at x, y lies inside the screen; in 64 bits, as a peer may name any int.
bool fits(int x, int y, QSize size, QSize screen)
{
    return x >= 0 && y >= 0 && qint64(x) + size.width() <= screen.width()
        && qint64(y) + size.height() <= screen.height();
}

} // namespace

bool FrameComposer::apply(const QJsonObject& header, const QByteArray& payload)
{
    const QString type = header.value(QLatin1String("type")).toString();
    if (type == QLatin1String("resize")) {
        const int width = field(header, "w");
        const int height = field(header, "h");
        if (width <= 0 || height <= 0 || width > largestSide || height > largestSide)
            return false;
        m_screen = QImage(width, height, QImage::Format_RGBA8888);
        m_screen.fill(Qt::black);
        return true;
    }
    if (type == QLatin1String("rect")) {
        const int x = field(header, "x");
        const int y = field(header, "y");
        const QImage pixels = rgbaImage(field(header, "w"), field(header, "h"), payload);
        if (m_screen.isNull() || pixels.isNull() || !fits(x, y, pixels.size(), m_screen.size()))
            return false;
        for (int row = 0; row < pixels.height(); ++row)
            std::memcpy(
                m_screen.scanLine(y + row) + qsizetype(x) * 4, pixels.constScanLine(row), size_t(pixels.width()) * 4);
        return true;
    }
    if (type == QLatin1String("jpeg")) {
        const QImage image = QImage::fromData(payload, "JPEG");
        if (image.isNull() || image.width() > largestSide || image.height() > largestSide)
            return false;
        m_screen = image.convertToFormat(QImage::Format_RGBA8888);
        return true;
    }
    if (type == QLatin1String("cursor")) {
        m_cursorHidden = header.value(QLatin1String("hidden")).toBool();
        if (m_cursorHidden || header.value(QLatin1String("default")).toBool()) {
            m_cursor = {};
            return true;
        }
        const QImage cursor = rgbaImage(field(header, "w"), field(header, "h"), payload);
        const QPoint hotspot(field(header, "xhot"), field(header, "yhot"));
        if (cursor.isNull() || !cursor.rect().contains(hotspot))
            return false;
        m_cursor = cursor;
        m_hotspot = hotspot;
        return true;
    }
    if (type == QLatin1String("cursor_pos")) {
        const QPoint position(field(header, "x"), field(header, "y"));
        if (!m_screen.rect().contains(position))
            return false;
        m_cursorPosition = position;
        return true;
    }
    return false;
}

QByteArray FrameComposer::jpeg(int quality) const
{
    if (m_screen.isNull())
        return {};
    QImage shown = m_screen.convertToFormat(QImage::Format_RGB32);
    if (!m_cursor.isNull() && !m_cursorHidden) {
        QPainter painter(&shown);
        painter.drawImage(m_cursorPosition - m_hotspot, m_cursor);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    shown.save(&buffer, "JPEG", quality);
    return bytes;
}

} // namespace zarvo
