/*
 * Compares the text LiteralText writes for strings, numbers, lists and maps with exact expected
 * literals. For strings it goes further and has Python parse the result, because text that looks
 * right may still be read differently. The way back runs through JSON, which Qt can compare with
 * the original values.
 */
#include "ZarvoClient/Backend/Device/LiteralText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

using namespace zarvo;

namespace {

// What Python's literal reader makes of the text, as JSON; empty when it refuses the text.
QJsonDocument readAsPythonLiteral(const QString& text)
{
    QProcess python;
    python.start("/usr/bin/python3",
        { "-c", "import ast, json, sys; json.dump(ast.literal_eval(sys.stdin.read()), sys.stdout)" });
    python.write(text.toUtf8());
    // The script reads to the end of its input, so it would wait until the timeout if the channel
    // stayed open.
    python.closeWriteChannel();
    // Text that literal_eval rejects raises an exception, which makes the exit code non-zero. The
    // null document returned then fails the caller's isArray() check.
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(python.readAllStandardOutput());
}

} // namespace

TEST(LiteralTextTest, awkwardStrings_areEscapedSoThatThePythonReaderGetsThemBack)
{
    struct Case
    {
        const char* name;
        QString value;
        QString literal;
    };
    // The raw strings show the escapes as written: a line feed becomes a backslash and an n, while
    // controls without a short form become \x and two digits. Double quotes and non-ASCII letters
    // stay as they are. The NUL is appended as a QChar because it would end a C string.
    const Case cases[] = {
        { "apostrophe", "it's", R"('it\'s')" },
        { "backslash", R"(C:\temp\new)", R"('C:\\temp\\new')" },
        { "trailing backslash", R"(end\)", R"('end\\')" },
        { "double quotes", R"(say "hi")", R"('say "hi"')" },
        { "line breaks", "a\nb\r\nc", R"('a\nb\r\nc')" },
        { "tab and other controls", QString("x\ty") + QChar(0) + QChar(0x1b), R"('x\ty\x00\x1b')" },
        { "non-ASCII", "Zürich ☃ 東京", "'Zürich ☃ 東京'" },
        { "empty", "", "''" },
    };
    QVariantMap all;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LiteralText::stringified(c.value), c.literal);
        all.insert(c.value, c.value); // keys are written the same way
    }
    // "tail" follows the map to show that no string in it ran past its closing quote.
    const QJsonDocument read = readAsPythonLiteral(LiteralText::stringified(QVariantList { all, "tail" }));
    ASSERT_TRUE(read.isArray());
    EXPECT_EQ(read.array().at(0).toObject().toVariantMap(), all);
    EXPECT_EQ(read.array().at(1).toString(), "tail");
}

TEST(LiteralTextTest, structures_takeTheReportsLiteralForms)
{
    struct Case
    {
        const char* name;
        QVariant value;
        QString literal;
    };
    // The C++ type decides the form: the float 2.0f is written as '2.0' in quotes, the double
    // 100.0 as a bare 100.0.
    const Case cases[] = {
        { "network entry, keys sorted", QVariantMap { { "name", "en0" }, { "address", "192.168.1.20" } },
            "{'address': '192.168.1.20', 'name': 'en0'}" },
        { "capacity map", QVariantMap { { "total", qint64(500107862016) }, { "free", qint64(0) } },
            "{'free': 0, 'total': 500107862016}" },
        { "empty list", QVariantList {}, "[]" },
        { "empty map", QVariantMap {}, "{}" },
        { "list of strings", QStringList { "/", "/media/usb" }, "['/', '/media/usb']" },
        { "Booleans", QVariantList { true, false }, "[True, False]" },
        { "integer", 42, "42" },
        { "double", 12.5, "12.5" },
        { "whole double", 100.0, "100.0" },
        { "screen scale, quoted", 2.0f, "'2.0'" },
        { "screen",
            QVariantMap {
                { "name", "HDMI-1" }, { "index", 0 }, { "width", 1920 }, { "height", 1080 }, { "scale", 1.25f } },
            "{'height': 1080, 'index': 0, 'name': 'HDMI-1', 'scale': '1.25', 'width': 1920}" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LiteralText::stringified(c.value), c.literal);
    }
}

TEST(LiteralTextTest, shortestDouble_readsBackAsTheSameValue)
{
    struct Case
    {
        double value;
        const char* text;
    };
    // Whole values keep a ".0" so that they still read as doubles, but 1e16 takes an exponent and
    // needs none.
    const Case cases[] = { { 0.0, "0.0" }, { 12.5, "12.5" }, { 100.0, "100.0" }, { 0.1, "0.1" }, { -9.1393, "-9.1393" },
        { 38.722252, "38.722252" }, { 1e16, "1e+16" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LiteralText::shortestDouble(c.value), c.text);
        // Exact equality is intended: the short text must not lose a single bit.
        EXPECT_EQ(LiteralText::shortestDouble(c.value).toDouble(), c.value);
    }
}
