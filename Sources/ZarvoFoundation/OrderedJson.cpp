/*
 * Builds a JSON value whose object members keep the order they were added in, and writes it as
 * UTF-8 text. One variant holds the value, with std::monostate written as null; objects and arrays
 * hold further OrderedJson values, so write() calls itself for them, passing down the output
 * buffer and the depth that sets the indentation. insert() and append() need a value that already
 * holds an object or an array, such as object() and array() make.
 */
#include "ZarvoFoundation/OrderedJson.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

#include <cmath>

namespace zarvo {

namespace {

void writeString(QByteArray& out, const QString& text, bool escapeSlashes)
{
    out += '"';
    for (const char byte : text.toUtf8()) {
        // char may be signed, and a UTF-8 byte such as 0xC3 would then be negative and count as
        // below 0x20. As unsigned it passes the test, so text beyond ASCII is written unescaped.
        const auto code = static_cast<unsigned char>(byte);
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += escapeSlashes ? "\\/" : "/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (code < 0x20)
                out += QByteArray("\\u00") + QByteArray::number(code, 16).rightJustified(2, '0');
            else
                out += byte;
        }
    }
    out += '"';
}

void writeNumber(QByteArray& out, double value)
{
    constexpr double exactIntegerLimit = 9007199254740992.0; // 2^53
    if (!std::isfinite(value)) {
        // Whole numbers are written without fraction or exponent, so 3.0 becomes 3 and -0.0
        // becomes 0. The limit also keeps the cast to qint64 in range.
        out += "null"; // JSON has no infinities or NaN
    } else if (value == std::trunc(value) && std::fabs(value) < exactIntegerLimit) {
        out += QByteArray::number(static_cast<qint64>(value));
    } else {
        // The fewest digits that read back as the same double: 0.1 stays 0.1.
        out += QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
    }
}

void writeLineBreak(QByteArray& out, const JsonWriteOptions& options, int depth)
{
    if (!options.pretty)
        return;
    out += '\n';
    out += QByteArray(2 * depth, ' ');
}

} // namespace

OrderedJson::OrderedJson(bool value)
    : m_value(value)
{
}
OrderedJson::OrderedJson(int value)
    : m_value(static_cast<qint64>(value))
{
}
OrderedJson::OrderedJson(qint64 value)
    : m_value(value)
{
}
OrderedJson::OrderedJson(double value)
    : m_value(value)
{
}
OrderedJson::OrderedJson(const QString& value)
    : m_value(value)
{
}
// Without this overload a string literal would become a bool, as the built-in pointer conversion
// is preferred to the one through QString.
OrderedJson::OrderedJson(const char* value)
    : m_value(QString::fromUtf8(value))
{
}

// Copies a Qt JSON tree, calling itself for each item and member. Numbers arrive as doubles, but
// writeNumber() still prints whole ones below 2^53 as integers. Object members take the order in
// which QJsonObject iterates them, not that of the text it was parsed from.
OrderedJson::OrderedJson(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        m_value = value.toBool();
        break;
    case QJsonValue::Double:
        m_value = value.toDouble();
        break;
    case QJsonValue::String:
        m_value = value.toString();
        break;
    case QJsonValue::Array: {
        Array items;
        for (const QJsonValue& item : value.toArray())
            items.emplace_back(item);
        m_value = std::move(items);
        break;
    }
    case QJsonValue::Object: {
        Object members;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            members.emplace_back(it.key(), OrderedJson(it.value()));
        m_value = std::move(members);
        break;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
}

// Takes the members as they are given; unlike insert() it compares no keys, so a repeated key
// would be written twice.
OrderedJson OrderedJson::object(std::initializer_list<Member> members)
{
    OrderedJson json;
    json.m_value = Object(members);
    return json;
}

OrderedJson OrderedJson::array(std::vector<OrderedJson> items)
{
    OrderedJson json;
    json.m_value = std::move(items);
    return json;
}

// A key already present gets the new value but keeps its place: inserting a=1, b=2, a=3 gives
// {"a":3,"b":2}. Throws std::bad_variant_access when the value is not an object.
OrderedJson& OrderedJson::insert(const QString& key, OrderedJson value)
{
    auto& members = std::get<Object>(m_value);
    for (auto& member : members) {
        if (member.first == key) {
            member.second = std::move(value);
            return *this;
        }
    }
    members.emplace_back(key, std::move(value));
    return *this;
}

OrderedJson& OrderedJson::append(OrderedJson value)
{
    std::get<Array>(m_value).push_back(std::move(value));
    return *this;
}

QByteArray OrderedJson::toJson(JsonWriteOptions options) const
{
    QByteArray out;
    write(out, options, 0);
    return out;
}

void OrderedJson::write(QByteArray& out, const JsonWriteOptions& options, int depth) const
{
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                out += "null";
            } else if constexpr (std::is_same_v<T, bool>) {
                out += value ? "true" : "false";
            } else if constexpr (std::is_same_v<T, qint64>) {
                // Integers held as qint64 bypass writeNumber(), so those beyond 2^53 keep all
                // their digits.
                out += QByteArray::number(value);
            } else if constexpr (std::is_same_v<T, double>) {
                writeNumber(out, value);
            } else if constexpr (std::is_same_v<T, QString>) {
                writeString(out, value, options.escapeSlashes);
            } else if constexpr (std::is_same_v<T, Object>) {
                out += '{';
                for (std::size_t i = 0; i < value.size(); ++i) {
                    if (i > 0)
                        out += ',';
                    writeLineBreak(out, options, depth + 1);
                    writeString(out, value[i].first, options.escapeSlashes);
                    out += options.pretty ? " : " : ":";
                    value[i].second.write(out, options, depth + 1);
                }
                // The closing brace goes on its own line at the parent's depth; an empty object
                // stays {} even in pretty form. Arrays below follow the same pattern.
                if (!value.empty())
                    writeLineBreak(out, options, depth);
                out += '}';
            } else {
                out += '[';
                for (std::size_t i = 0; i < value.size(); ++i) {
                    if (i > 0)
                        out += ',';
                    writeLineBreak(out, options, depth + 1);
                    value[i].write(out, options, depth + 1);
                }
                if (!value.empty())
                    writeLineBreak(out, options, depth);
                out += ']';
            }
        },
        m_value);
}

} // namespace zarvo
