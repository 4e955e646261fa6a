#include "ZarvoClient/RemoteDesktop/BrokerFrames.h"
#include "ZarvoClient/RemoteDesktop/RDPSettings.h"

#include <gtest/gtest.h>

using namespace zarvo;

TEST(RDPSettingsTest, decodesOnlyCompleteObjects)
{
    struct Case
    {
        const char* json;
        std::optional<RDPSettings> expected;
    };
    const Case cases[] = {
        { R"({"allowIncoming":true,"requireConfirmation":false,"brokerURL":"wss://b/x"})",
            RDPSettings { true, false, "wss://b/x" } },
        { R"({"allowIncoming":true,"requireConfirmation":false})", std::nullopt },
        { R"({"allowIncoming":"yes","requireConfirmation":false,"brokerURL":""})", std::nullopt },
        { "[]", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(RDPSettings::decode(c.json), c.expected);
    }
    EXPECT_EQ(RDPSettings::loadOrDefaults(), (RDPSettings { false, true, QString() })); // no file
}

TEST(BrokerFramesTest, framesMissingAFieldAreIgnored)
{
    const char* frames[] = {
        R"({"type":"session_request","session_id":"s","expires_at":"not a date"})",
        R"({"type":"session_request","expires_at":"2026-01-01T00:00:00Z"})",
        R"({"type":"session_started"})",
        R"({"type":"peers","peers":{}})",
        R"({"type":"something_else"})",
        "not json",
    };
    for (const char* frame : frames) {
        SCOPED_TRACE(frame);
        EXPECT_TRUE(std::holds_alternative<std::monostate>(BrokerFrames::parse(frame)));
    }
}
