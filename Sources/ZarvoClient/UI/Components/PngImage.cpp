/*
 * Loads PNG images from a path or from memory through one shared read step.
 */
#include "ZarvoClient/UI/Components/PngImage.h"

#include <QBuffer>
#include <QImageReader>

namespace zarvo::PngImage {

namespace {

QImage readFrom(QImageReader& reader)
{
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

} // namespace

QImage read(const QString& path)
{
    QImageReader reader(path, "png");
    return readFrom(reader);
}

QImage decode(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    // The reader keeps a pointer to the buffer, which must outlive it.
    QImageReader reader(&buffer, "png");
    return readFrom(reader);
}

} // namespace zarvo::PngImage
