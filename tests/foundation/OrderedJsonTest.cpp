#include "ZarvoFoundation/OrderedJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace zarvo;

TEST(OrderedJson, object_keepsInsertionOrderAndEscapes)
{
    OrderedJson json = OrderedJson::object({ { "z", "https://a/b" }, { "a", 1 }, { "m", true } });
    json.insert("a", 2.5);
    json.insert("q", OrderedJson());
    json.insert("list", OrderedJson::array({ "x\"y", -3 }));
    EXPECT_EQ(json.toJson(), R"({"z":"https://a/b","a":2.5,"m":true,"q":null,"list":["x\"y",-3]})");
    EXPECT_EQ(json.toJson({ .escapeSlashes = true }),
        R"({"z":"https:\/\/a\/b","a":2.5,"m":true,"q":null,"list":["x\"y",-3]})");
}

TEST(OrderedJson, pretty_indentsTwoSpacesAndKeepsEmptyContainersShut)
{
    const OrderedJson json
        = OrderedJson::array({ OrderedJson::object({ { "a", "x/y" }, { "b", OrderedJson::object({ { "c", 1 } }) },
                                   { "d", OrderedJson::array() }, { "e", OrderedJson::object() } }),
            2 });
    EXPECT_EQ(json.toJson({ .escapeSlashes = true, .pretty = true }),
        "[\n  {\n    \"a\" : \"x\\/y\",\n    \"b\" : {\n      \"c\" : 1\n    },\n    \"d\" : [],\n    \"e\" : {}\n  "
        "},\n  2\n]");
    EXPECT_EQ(OrderedJson::array().toJson({ .pretty = true }), "[]");
}

TEST(OrderedJson, strings_escapeControlsKeepUnicode)
{
    EXPECT_EQ(OrderedJson(QString("a\nb\t\\ \x01 é")).toJson(), QByteArray("\"a\\nb\\t\\\\ \\u0001 é\""));
}

TEST(OrderedJson, numbers_table)
{
    struct Case
    {
        double value;
        const char* text;
    } cases[] = { { 1.0, "1" }, { -0.5, "-0.5" }, { 0.1, "0.1" }, { 1e20, "1e+20" }, { 1714565109.0, "1714565109" } };
    for (const Case& c : cases) {
        EXPECT_EQ(OrderedJson(c.value).toJson(), c.text);
    }
}

TEST(OrderedJson, fromQJsonValue_roundTripsThroughQt)
{
    const QJsonObject object { { "b", 1 }, { "a", QJsonArray { true, "s" } }, { "n", QJsonValue::Null } };
    const QByteArray written = OrderedJson(QJsonValue(object)).toJson();
    EXPECT_EQ(QJsonDocument::fromJson(written).object(), object);
}
