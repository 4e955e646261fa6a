#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// The client's own pictures are PNG files, read as PNG only: asked to guess, or given the format with guessing
// left on, Qt first asks every image plugin whether it reads PNG, which loads them all and their libraries
// (several milliseconds and some memory the running client keeps). A null image when the data is no PNG.
namespace zarvo::PngImage {

QImage read(const QString& path);
QImage decode(const QByteArray& bytes);

} // namespace zarvo::PngImage
