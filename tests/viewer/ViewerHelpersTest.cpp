#include "viewer_helpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

TEST(ViewerRectClip, ClipsToTheDesktop)
{
    struct Case
    {
        const char* name;
        int32_t x, y, w, h;
        bool sent;
        int32_t cx, cy, cw, ch;
    };
    const Case cases[] = {
        { "left edge", -10, 5, 30, 10, true, 0, 5, 20, 10 },
        { "top edge", 5, -3, 10, 10, true, 5, 0, 10, 7 },
        { "right and bottom edges", 90, 70, 20, 20, true, 90, 70, 10, 10 },
        { "wholly left", -40, 0, 30, 10, false, 0, 0, 0, 0 },
        { "wholly right", 100, 0, 5, 5, false, 0, 0, 0, 0 },
        { "wholly below", 0, 80, 5, 5, false, 0, 0, 0, 0 },
        { "one pixel wide", 99, 0, 1, 80, true, 99, 0, 1, 80 },
        { "empty", 10, 10, 0, 5, false, 0, 0, 0, 0 },
        { "negative height", 10, 10, 5, -5, false, 0, 0, 0, 0 },
        { "far right without wrapping", INT32_MAX - 5, 0, 100, 5, false, 0, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t x = c.x, y = c.y, w = c.w, h = c.h;
        ASSERT_EQ(zrdp_clip_rect(&x, &y, &w, &h, 100, 80), c.sent);
        if (c.sent) {
            EXPECT_EQ(x, c.cx);
            EXPECT_EQ(y, c.cy);
            EXPECT_EQ(w, c.cw);
            EXPECT_EQ(h, c.ch);
        }
    }
}

struct Collected
{
    std::vector<std::string> lines;
};

static void collect(void* context, const char* line)
{
    static_cast<Collected*>(context)->lines.emplace_back(line);
}

static std::vector<std::string> feedAll(const std::vector<std::string>& chunks)
{
    zrdp_line_reader reader {};
    Collected collected;
    for (const std::string& chunk : chunks)
        zrdp_line_reader_feed(&reader, chunk.data(), chunk.size(), collect, &collected);
    return collected.lines;
}

TEST(ViewerInputLines, AssemblesLinesAcrossReads)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
    };
    const std::string overlong(1500, 'a');
    const std::string longest(1023, 'b');
    const Case cases[] = {
        { "split across reads", { "{\"type\":\"mou", "se\",\"x\":1}\n{\"a\"", ":2}\n" },
            { "{\"type\":\"mouse\",\"x\":1}", "{\"a\":2}" } },
        { "blank lines ignored", { "\n\nx\n\n" }, { "x" } },
        { "carriage return kept", { "x\r\n" }, { "x\r" } },
        { "no line feed yet", { "pending" }, {} },
        { "1023 bytes is a line", { longest + "\n" }, { longest } },
        { "over-long line skipped up to its line feed", { overlong.substr(0, 700), overlong.substr(700) + "\nnext\n" },
            { "next" } },
        { "1024 bytes is too long", { longest + "c\nnext\n" }, { "next" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(feedAll(c.chunks), c.lines);
    }
}

TEST(ViewerInputLines, ParsesOnlyEventsWhoseValuesFit)
{
    struct Case
    {
        const char* line;
        zrdp_input_kind kind;
        uint16_t flags, x, y;
        uint8_t scancode;
    };
    const Case cases[] = {
        { R"({"type":"mouse","flags":2048,"x":10,"y":20})", ZRDP_INPUT_MOUSE, 2048, 10, 20, 0 },
        { R"({"flags":4096,"x":65535,"y":0,"type":"mouse"})", ZRDP_INPUT_MOUSE, 4096, 65535, 0, 0 },
        { R"({"type":"mouse","flags":4096,"x":10})", ZRDP_INPUT_NONE, 0, 0, 0, 0 },
        { R"({"type": "mouse","flags":4096,"x":10,"y":1})", ZRDP_INPUT_NONE, 0, 0, 0, 0 },
        { R"({"type":"mouse","flags":2048,"x": 7,"y":abc})", ZRDP_INPUT_MOUSE, 2048, 7, 0, 0 },
        { R"({"type":"mouse","flags":2048,"x":65536,"y":1})", ZRDP_INPUT_NONE, 0, 0, 0, 0 },
        { R"({"type":"mouse","flags":70000,"x":1,"y":1})", ZRDP_INPUT_NONE, 0, 0, 0, 0 },
        { R"({"type":"mouse","flags":2048,"x":-1,"y":1})", ZRDP_INPUT_NONE, 0, 0, 0, 0 },
        { R"({"type":"mouse","flags":2048,"x":1,"y":99999999999999999999999})", ZRDP_INPUT_NONE, 0, 0, 0, 0 },
        { R"({"type":"keyboard","flags":0,"scancode":30})", ZRDP_INPUT_KEYBOARD, 0, 0, 0, 30 },
        { "{\"type\":\"keyboard\",\"flags\":32768,\"scancode\":255}\r", ZRDP_INPUT_KEYBOARD, 32768, 0, 0, 255 },
        { R"({"type":"keyboard","flags":0,"scancode":300})", ZRDP_INPUT_NONE, 0, 0, 0, 0 },
        { R"({"type":"keyboard","flags":-1,"scancode":3})", ZRDP_INPUT_NONE, 0, 0, 0, 0 },
        { R"({"type":"keyboard","scancode":3})", ZRDP_INPUT_NONE, 0, 0, 0, 0 },
        { R"({"type":"wheel","flags":1,"x":1,"y":1})", ZRDP_INPUT_NONE, 0, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const zrdp_input_event event = zrdp_parse_input_line(c.line);
        ASSERT_EQ(event.kind, c.kind);
        EXPECT_EQ(event.flags, c.flags);
        if (c.kind == ZRDP_INPUT_MOUSE) {
            EXPECT_EQ(event.x, c.x);
            EXPECT_EQ(event.y, c.y);
        }
        if (c.kind == ZRDP_INPUT_KEYBOARD) {
            EXPECT_EQ(event.scancode, c.scancode);
        }
    }
}

TEST(ViewerOptions, ReadsTheCommandLine)
{
    const std::string longHost(300, 'h');
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        zrdp_options_result result;
        std::string host;
        long long port, width, height;
    };
    const Case cases[] = {
        { "unknown option refused, the known ones still read",
            { "--bogus", "--host", "rdp.example", "--frame-socket", "/f", "--port", "3390" },
            ZRDP_OPTIONS_UNKNOWN_ARGUMENT, "rdp.example", 3390, 0, 0 },
        { "stray operand refused", { "--host", "a", "--frame-socket", "/f", "extra" }, ZRDP_OPTIONS_UNKNOWN_ARGUMENT,
            "a", 0, 0, 0 },
        { "help wins over everything else", { "--bogus", "--help", "--password", "secret" }, ZRDP_OPTIONS_HELP, "", 0,
            0, 0 },
        { "version", { "--host", "a", "--version" }, ZRDP_OPTIONS_VERSION, "a", 0, 0, 0 },
        { "repeated option keeps the last", { "--host", "a", "--host", "b", "--frame-socket", "/f" }, ZRDP_OPTIONS_OK,
            "b", 0, 0, 0 },
        { "negative and zero sizes", { "--host", "a", "--frame-socket", "/f", "--width", "-5", "--height", "0" },
            ZRDP_OPTIONS_OK, "a", 0, 0, 0 },
        { "sizes with blanks and sign", { "--host", "a", "--frame-socket", "/f", "--width", " +800x" }, ZRDP_OPTIONS_OK,
            "a", 0, 800, 0 },
        { "port 0", { "--host", "a", "--frame-socket", "/f", "--port", "0" }, ZRDP_OPTIONS_OK, "a", 0, 0, 0 },
        { "port without digits", { "--host", "a", "--frame-socket", "/f", "--port", "x" }, ZRDP_OPTIONS_OK, "a", 0, 0,
            0 },
        { "long host cut", { "--host", longHost, "--frame-socket", "/f" }, ZRDP_OPTIONS_OK, longHost.substr(0, 255), 0,
            0, 0 },
        { "host last", { "--frame-socket", "/f", "--host" }, ZRDP_OPTIONS_MISSING_REQUIRED, "", 0, 0, 0 },
        { "frame socket missing", { "--host", "a" }, ZRDP_OPTIONS_MISSING_REQUIRED, "a", 0, 0, 0 },
        { "password on the command line", { "--host", "a", "--frame-socket", "/f", "--password", "secret" },
            ZRDP_OPTIONS_PASSWORD_ON_COMMAND_LINE, "a", 0, 0, 0 },
        { "port above range", { "--host", "a", "--frame-socket", "/f", "--port", "65536" },
            ZRDP_OPTIONS_PORT_OUT_OF_RANGE, "a", 65536, 0, 0 },
        { "negative port", { "--host", "a", "--frame-socket", "/f", "--port", "-1" }, ZRDP_OPTIONS_PORT_OUT_OF_RANGE,
            "a", -1, 0, 0 },
        { "huge port", { "--host", "a", "--frame-socket", "/f", "--port", "99999999999999999999999" },
            ZRDP_OPTIONS_PORT_OUT_OF_RANGE, "a", LLONG_MAX, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> strings { "zarvo_rdp_mac" };
        strings.insert(strings.end(), c.arguments.begin(), c.arguments.end());
        std::vector<char*> argv;
        for (std::string& s : strings)
            argv.push_back(s.data());
        zrdp_options options;
        ASSERT_EQ(zrdp_parse_options(static_cast<int>(argv.size()), argv.data(), &options), c.result);
        EXPECT_EQ(std::string(options.host), c.host);
        EXPECT_EQ(options.port, c.port);
        EXPECT_EQ(options.width, c.width);
        EXPECT_EQ(options.height, c.height);
        if (c.host == longHost.substr(0, 255)) {
            EXPECT_EQ(std::string(options.host_as_written), longHost);
        }
    }
}

TEST(ViewerOptions, NormalizesSha256Fingerprints)
{
    const std::string hex = "6bac4ef518c7bb90049da0f4ba4d90a9b923e57105c8108b5e5a81e400d7633b";
    struct Case
    {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        { hex, true },
        { "6B:AC:4E:F5:18:C7:BB:90:04:9D:A0:F4:BA:4D:90:A9:B9:23:E5:71:05:C8:10:8B:5E:5A:81:E4:00:D7:63:3B", true },
        { hex.substr(0, 40), false },
        { hex + "00", false },
        { "zz" + hex.substr(2), false },
        { ":" + hex, false },
        { hex.substr(0, 2) + "::" + hex.substr(2), false },
        { "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char out[65];
        ASSERT_EQ(zrdp_normalize_sha256(c.text.c_str(), out), c.valid);
        if (c.valid) {
            EXPECT_EQ(std::string(out), hex);
        }
    }
}

} // namespace
