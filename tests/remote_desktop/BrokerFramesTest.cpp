/*
 * Feeds settings text and broker messages to their decoders and compares the results. The settings
 * cases expect a full object or nullopt, and the bad broker frames expect std::monostate rather
 * than a partly filled value. The settings tests share the one path that RDPSettings::filePath()
 * returns: the first relies on no file being there, and the second writes one and removes it
 * again.
 */
#include "ZarvoClient/RemoteDesktop/BrokerFrames.h"
#include "ZarvoClient/RemoteDesktop/RDPSettings.h"
#include "ZarvoFoundation/Files.h"

#include <QFile>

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
    // The defaults are the cautious ones: incoming sessions off, confirmation on and no broker
    // address.
    EXPECT_EQ(RDPSettings::loadOrDefaults(), (RDPSettings { false, true, QString() })); // no file
}

TEST(RDPSettingsTest, load_fileOverTheLimit_isNotRead)
{
    const QByteArray settings = R"({"allowIncoming":true,"requireConfirmation":false,"brokerURL":"wss://b/x"})";
    // Trailing spaces are legal JSON whitespace, so padding changes the size of the file but not
    // its meaning. A refusal can then only come from the size.
    const auto padded = [&](qint64 size) { return settings + QByteArray(size - settings.size(), ' '); };
    ASSERT_TRUE(Files::writeBytes(padded(RDPSettings::maxFileBytes), RDPSettings::filePath()));
    EXPECT_EQ(RDPSettings::load(), (RDPSettings { true, false, "wss://b/x" }));
    // One byte more than the size that loaded above, which pins the limit as inclusive.
    ASSERT_TRUE(Files::writeBytes(padded(RDPSettings::maxFileBytes + 1), RDPSettings::filePath()));
    EXPECT_EQ(RDPSettings::load(), std::nullopt);
    QFile::remove(RDPSettings::filePath());
}

TEST(BrokerFramesTest, framesMissingAFieldAreIgnored)
{
    // A field counts as unusable when its value is, not just when it is absent: ports 0 and 70000
    // lie outside 1 to 65535, and the peers value is an object. In the raw string "t\nx" is an
    // escape that JSON turns into a real line break, which would cut short a token sent as one
    // line.
    const char* frames[] = {
        R"({"type":"session_request","session_id":"s","expires_at":"not a date"})",
        R"({"type":"session_request","expires_at":"2026-01-01T00:00:00Z"})",
        R"({"type":"session_started"})",
        R"({"type":"peers","peers":{}})",
        R"({"type":"something_else"})",
        R"({"type":"session_ended"})",
        R"({"type":"session_relay","relay_host":"r","relay_port":7000,"relay_token":"t"})",
        R"({"type":"session_relay","session_id":"s","relay_port":7000,"relay_token":"t"})",
        R"({"type":"session_relay","session_id":"s","relay_host":"r","relay_port":0,"relay_token":"t"})",
        R"({"type":"session_relay","session_id":"s","relay_host":"r","relay_port":70000,"relay_token":"t"})",
        R"({"type":"session_relay","session_id":"s","relay_host":"r","relay_port":7000})",
        R"({"type":"session_relay","session_id":"s","relay_host":"r","relay_port":7000,"relay_token":"t\nx"})",
        "not json",
    };
    for (const char* frame : frames) {
        SCOPED_TRACE(frame);
        EXPECT_TRUE(std::holds_alternative<std::monostate>(BrokerFrames::parse(frame)));
    }
}

TEST(BrokerFramesTest, aRelayFrameCarriesTheAddressTokenAndViewerLogin)
{
    // The two adjacent literals join into one JSON object before parsing.
    const BrokerFrames::Inbound inbound = BrokerFrames::parse(
        R"({"type":"session_relay","session_id":"s-1","relay_host":"10.8.0.1","relay_port":7000,)"
        R"("relay_token":"t-1","certificate_sha256":"AB:CD","user":"ana","password":"pw","domain":"EX"})");
    const auto* relay = std::get_if<BrokerFrames::SessionRelay>(&inbound);
    // get_if gives null when the frame parsed to another alternative, so this has to stop the test
    // before the fields are read.
    ASSERT_NE(relay, nullptr);
    EXPECT_EQ(relay->sessionID, "s-1");
    EXPECT_EQ(relay->host, "10.8.0.1");
    EXPECT_EQ(relay->port, 7000);
    EXPECT_EQ(relay->token, "t-1");
    EXPECT_EQ(relay->login.certificateSHA256, "AB:CD");
    EXPECT_EQ(relay->login.user, "ana");
    EXPECT_EQ(relay->login.password, "pw");
    EXPECT_EQ(relay->login.domain, "EX");
}
