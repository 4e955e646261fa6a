#pragma once

#include <QString>
#include <QVariant>

// The literal style of the device-details report, which the server reads as Python literals: strings in
// single quotes, lists in brackets, maps in braces with sorted keys, "True"/"False".
namespace zarvo::LiteralText {

// Lists, maps with string keys, strings, Booleans, int and qlonglong, doubles; anything else (float,
// unsigned or fixed-width integers, dates) as its text in quotes. Strings, map keys included, escape the
// backslash, the quote and every control character, so no value can break the reader.
QString stringified(const QVariant& value);

// The shortest decimal text that reads back as the same double, with ".0" on whole numbers (12.5, 0.0, 100.0).
QString shortestDouble(double value);

// A string between single quotes, escaped as above.
QString quoted(const QString& text);

} // namespace zarvo::LiteralText
