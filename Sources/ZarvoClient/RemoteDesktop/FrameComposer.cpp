#include "ZarvoClient/RemoteDesktop/FrameComposer.h"

#include <QPainter>

#include <algorithm>
#include <cstring>

namespace zarvo {

namespace {

constexpr int largestSide = 16384;

int field(const QJsonObject& header, const char* name)
{
    return header.value(QLatin1String(name)).toInt(-1);
}

// A w×h size that a payload of `payloadSize` bytes holds exactly as RGBA pixels; empty otherwise.
QSize rgbaSize(int width, int height, qsizetype payloadSize)
{
    if (width <= 0 || height <= 0 || width > largestSide || height > largestSide
        || payloadSize != qsizetype(width) * height * 4)
        return {};
    return QSize(width, height);
}

// One RGBA pixel as the image's pixel word (0xffRRGGBB), read as a little-endian word 0xAABBGGRR.
template <typename Word> Word rgbaToRgb32Word(Word pixel)
{
    const Word redAndBlue = pixel & 0x00ff00ffu;
    return 0xff000000u | (pixel & 0x0000ff00u) | redAndBlue << 16 | redAndBlue >> 16;
}

// RGBA (or RGBX) bytes to the image's pixel words, four at a time in vector registers (the compiler's vector type,
// so it is plain shifts and masks on any processor): the only pass over a painted rect's pixels on this side.
void rgbaToRgb32(uchar* out, const uchar* in, int pixels)
{
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "pixels are read as little-endian words");
    using Words = quint32 __attribute__((vector_size(16)));
    int i = 0;
    for (; i + 4 <= pixels; i += 4, in += 16, out += 16) {
        Words words;
        std::memcpy(&words, in, sizeof words);
        words = rgbaToRgb32Word(words);
        std::memcpy(out, &words, sizeof words);
    }
    for (; i < pixels; ++i, in += 4, out += 4) {
        quint32 word;
        std::memcpy(&word, in, 4);
        word = rgbaToRgb32Word(word);
        std::memcpy(out, &word, 4);
    }
}

void putLittleEndian32(char* at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = char(value >> (8 * i));
}

} // namespace

// A BMP file of 32-bit pixels stored top row first: the layout a QImage of Format_RGB32 has in memory, so a view
// paints it straight from these bytes. The pixels start at a 64-byte boundary, after a gap the header allows.
void FrameComposer::startScreen(QSize size)
{
    constexpr int fileHeader = 14;
    constexpr int infoHeader = 40;
    const quint32 pixelBytes = quint32(size.width()) * quint32(size.height()) * 4;
    m_size = size;
    m_shared.reset();
    m_sharedTorn = false;
    m_image = QByteArray(pixelsOffset + qsizetype(pixelBytes), '\0');
    char* header = m_image.data();
    header[0] = 'B';
    header[1] = 'M';
    putLittleEndian32(header + 2, quint32(pixelsOffset) + pixelBytes);
    putLittleEndian32(header + 10, quint32(pixelsOffset));
    putLittleEndian32(header + fileHeader, infoHeader);
    putLittleEndian32(header + fileHeader + 4, quint32(size.width()));
    putLittleEndian32(header + fileHeader + 8, quint32(-size.height())); // negative: top row first
    header[fileHeader + 12] = 1; // planes
    header[fileHeader + 14] = 32; // bits a pixel, uncompressed
    putLittleEndian32(header + fileHeader + 20, pixelBytes);
    // Opaque black, as the pixels' fourth byte is always 255.
    auto* pixels = reinterpret_cast<quint32*>(m_image.data() + pixelsOffset);
    std::fill(pixels, pixels + qsizetype(size.width()) * size.height(), 0xff000000u);
}

uchar* FrameComposer::pixelsAt(int x, int y)
{
    return reinterpret_cast<uchar*>(m_image.data()) + pixelsOffset + (qsizetype(y) * m_size.width() + x) * 4;
}

bool FrameComposer::share(const QJsonObject& header, int descriptor)
{
    eraseCursor();
    std::expected<SharedFramebuffer, QString> shared
        = SharedFramebuffer::map(descriptor, QSize(field(header, "w"), field(header, "h")));
    if (!shared)
        return false;
    startScreen(shared->size());
    m_shared = std::move(*shared);
    return true;
}

// The rects named and any a torn copy left waiting, converted as they lie in the viewer's memory.
bool FrameComposer::copyShared(QByteArrayView rects)
{
    if (!m_shared || !m_shared->addPainted(rects))
        return false;
    const qsizetype rowBytes = qsizetype(m_size.width()) * 4;
    m_sharedTorn = !m_shared->copyWaiting([&](QRect rect, const uchar* pixels) {
        uchar* out = pixelsAt(rect.x(), rect.y());
        for (int row = 0; row < rect.height(); ++row)
            rgbaToRgb32(out + row * rowBytes, pixels + row * rowBytes, rect.width());
    });
    m_painted = m_painted || !m_sharedTorn;
    return !m_sharedTorn;
}

QImage FrameComposer::screen()
{
    return QImage(reinterpret_cast<uchar*>(m_image.data()) + pixelsOffset, m_size.width(), m_size.height(),
        qsizetype(m_size.width()) * 4, QImage::Format_RGB32);
}

bool FrameComposer::apply(const QJsonObject& header, QByteArrayView payload)
{
    eraseCursor();
    const QString type = header.value(QLatin1String("type")).toString();
    if (type == QLatin1String("resize")) {
        const int width = field(header, "w");
        const int height = field(header, "h");
        if (width <= 0 || height <= 0 || width > largestSide || height > largestSide)
            return false;
        startScreen(QSize(width, height));
        return true;
    }
    if (type == QLatin1String("painted"))
        return copyShared(payload);
    if (type == QLatin1String("jpeg")) {
        const QImage image = QImage::fromData(payload, "JPEG").convertToFormat(QImage::Format_RGB32);
        if (image.isNull() || image.width() > largestSide || image.height() > largestSide)
            return false;
        startScreen(image.size());
        for (int row = 0; row < image.height(); ++row)
            std::memcpy(pixelsAt(0, row), image.constScanLine(row), size_t(image.width()) * 4);
        m_painted = true;
        return true;
    }
    if (type == QLatin1String("cursor")) {
        m_cursorHidden = header.value(QLatin1String("hidden")).toBool();
        if (m_cursorHidden || header.value(QLatin1String("default")).toBool()) {
            m_cursor = {};
            return true;
        }
        const QSize size = rgbaSize(field(header, "w"), field(header, "h"), payload.size());
        const QPoint hotspot(field(header, "xhot"), field(header, "yhot"));
        if (size.isEmpty() || !QRect(QPoint(), size).contains(hotspot))
            return false;
        m_cursor = QImage(reinterpret_cast<const uchar*>(payload.data()), size.width(), size.height(), size.width() * 4,
            QImage::Format_RGBA8888)
                       .copy();
        m_hotspot = hotspot;
        return true;
    }
    if (type == QLatin1String("cursor_pos")) {
        const QPoint position(field(header, "x"), field(header, "y"));
        if (!QRect(QPoint(), m_size).contains(position))
            return false;
        m_cursorPosition = position;
        return true;
    }
    return false;
}

// Blends the pointer into the screen, keeping the pixels it covers.
void FrameComposer::drawCursor()
{
    const QPoint at = m_cursorPosition - m_hotspot;
    const QRect under = QRect(at, m_cursor.size()).intersected(QRect(QPoint(), m_size));
    if (under.isEmpty())
        return;
    QImage pixels = screen();
    m_underCursor = pixels.copy(under);
    m_underCursorAt = under.topLeft();
    QPainter painter(&pixels);
    painter.drawImage(at, m_cursor);
}

void FrameComposer::eraseCursor()
{
    if (m_underCursor.isNull())
        return;
    QImage pixels = screen();
    QPainter painter(&pixels);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(m_underCursorAt, m_underCursor);
    m_underCursor = {};
}

QByteArray FrameComposer::encoded()
{
    if (!m_image.isEmpty() && m_underCursor.isNull() && !m_cursor.isNull() && !m_cursorHidden)
        drawCursor();
    return m_image;
}

void FrameComposer::prepareForChanges()
{
    m_image.detach();
    eraseCursor();
    m_painted = false;
}

} // namespace zarvo
