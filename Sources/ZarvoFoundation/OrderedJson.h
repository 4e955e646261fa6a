#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <initializer_list>
#include <utility>
#include <variant>
#include <vector>

namespace zarvo {

struct JsonWriteOptions
{
    bool escapeSlashes = false; // write "/" as "\/"
    bool pretty = false; // one member per line, two-space indents, " : " after keys
};

// A JSON value whose objects keep their members in insertion order, for the files and frames whose
// exact bytes matter. QJsonDocument sorts keys, so it serves everything else.
class OrderedJson final
{
public:
    using Member = std::pair<QString, OrderedJson>;

    OrderedJson() = default; // null
    OrderedJson(bool value);
    OrderedJson(int value);
    OrderedJson(qint64 value);
    OrderedJson(double value);
    OrderedJson(const QString& value);
    OrderedJson(const char* value);
    // Objects inside keep Qt's (sorted) key order.
    OrderedJson(const QJsonValue& value);

    static OrderedJson object(std::initializer_list<Member> members = {});
    static OrderedJson array(std::vector<OrderedJson> items = {});

    // On an object: replaces the member in place, or appends it.
    OrderedJson& insert(const QString& key, OrderedJson value);
    // On an array: appends.
    OrderedJson& append(OrderedJson value);

    // Compact (no white space between tokens) unless the options ask for the pretty form.
    QByteArray toJson(JsonWriteOptions options = {}) const;

private:
    using Object = std::vector<Member>;
    using Array = std::vector<OrderedJson>;
    void write(QByteArray& out, const JsonWriteOptions& options, int depth) const;

    std::variant<std::monostate, bool, qint64, double, QString, Object, Array> m_value;
};

} // namespace zarvo
