#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

// The client's own icons, named after the symbols the views ask for ("xmark", "power"...), drawn as
// one-colour shapes from the SVG files in the icons resource folder.
namespace zarvo::Symbol {

// The symbol in one colour on a transparent square of `side` device pixels; a null image when the
// symbol has no icon file or the file does not read as SVG.
QImage image(const QString& name, const QColor& colour, int side);

// The square a symbol takes beside text of the given point size.
inline qreal sideFor(qreal pointSize)
{
    return pointSize * 1.25;
}

} // namespace zarvo::Symbol
