/*
 * Turns Qt values into Python-style literal text. stringified() picks a form by the value's type
 * and calls itself for the elements of lists and maps, while strings and map keys pass through
 * quoted() and floating-point numbers through shortest().
 */
#include "ZarvoClient/Backend/Device/LiteralText.h"

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <charconv>
#include <cmath>

namespace zarvo::LiteralText {

namespace {

// A template so that a float is shortened as a float: 1.1f gives "1.1", where widening it to
// double first would give "1.100000023841858".
template <typename Floating> QString shortest(Floating value)
{
    // NaN and the infinities are handled first; otherwise the suffix step below would make "nan.0"
    // or "inf.0" of them.
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    char buffer[64];
    const auto result = std::to_chars(std::begin(buffer), std::end(buffer), value);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // Marks whole numbers as floating-point: 100 becomes "100.0". An exponent already does so, and
    // "1e+22" stays as it is.
    if (!text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

QString shortestDouble(double value)
{
    return shortest(value);
}

QString quoted(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += u'\'';
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\'':
            out += QStringLiteral("\\'");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        default:
            // Remaining control characters become two hex digits, padded with a zero: 7 gives \x07
            // and 27 gives \x1b.
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += u'\'';
    return out;
}

QString stringified(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QStringList parts;
        // Each element is formatted by its own type, so nested lists and maps work to whatever
        // depth they have.
        for (const QVariant& element : value.toList())
            parts.append(stringified(element));
        return u'[' + parts.join(QStringLiteral(", ")) + u']';
    }
    case QMetaType::QVariantMap: {
        // QVariantMap keeps its keys sorted.
        const QVariantMap map = value.toMap();
        QStringList parts;
        for (auto entry = map.cbegin(); entry != map.cend(); ++entry)
            parts.append(quoted(entry.key()) + QStringLiteral(": ") + stringified(entry.value()));
        return u'{' + parts.join(QStringLiteral(", ")) + u'}';
    }
    case QMetaType::QString:
        return quoted(value.toString());
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Int:
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
        return shortestDouble(value.toDouble());
    case QMetaType::Float:
        // Unlike a double, a float is put in quotes: 1.5f gives '1.5'.
        return quoted(shortest(value.toFloat()));
    default:
        return quoted(value.toString());
    }
}

} // namespace zarvo::LiteralText
