#include "ZarvoTunnel/OpenVPNManagementMessage.h"

#include <gtest/gtest.h>

namespace zarvo::OpenVPNManagement {
namespace {

TEST(OpenVPNManagementMessage, parsesTheNotificationsTheEngineActsOn)
{
    const auto state = parse(">STATE:1797237204,CONNECTED,SUCCESS,198.19.0.2,198.18.0.1,1194,,");
    ASSERT_TRUE(std::holds_alternative<StateMessage>(state));
    const auto& s = std::get<StateMessage>(state);
    EXPECT_EQ(s.name, QStringLiteral("CONNECTED"));
    EXPECT_EQ(s.description, QStringLiteral("SUCCESS"));
    EXPECT_EQ(s.localAddress, QStringLiteral("198.19.0.2"));
    EXPECT_EQ(s.remoteAddress, QStringLiteral("198.18.0.1"));
    EXPECT_EQ(s.remotePort, QStringLiteral("1194"));

    const auto count = parse(">BYTECOUNT:18446744073709551615,28");
    ASSERT_TRUE(std::holds_alternative<ByteCountMessage>(count));
    EXPECT_EQ(std::get<ByteCountMessage>(count).bytesIn, 18446744073709551615ULL);
    EXPECT_EQ(std::get<ByteCountMessage>(count).bytesOut, 28u);

    const auto log = parse(">LOG:1797237204,N,read UDPv4 [ECONNREFUSED]: Connection refused (fd=4,code=111)");
    ASSERT_TRUE(std::holds_alternative<LogMessage>(log));
    EXPECT_EQ(std::get<LogMessage>(log).text,
        QStringLiteral("read UDPv4 [ECONNREFUSED]: Connection refused (fd=4,code=111)"));

    const auto need = parse(">PASSWORD:Need 'Auth' username/password");
    ASSERT_TRUE(std::holds_alternative<PasswordMessage>(need));
    EXPECT_EQ(std::get<PasswordMessage>(need).type, QStringLiteral("Auth"));
    EXPECT_FALSE(std::get<PasswordMessage>(need).verificationFailed);

    const auto failed = parse(">PASSWORD:Verification Failed: 'Auth'");
    ASSERT_TRUE(std::holds_alternative<PasswordMessage>(failed));
    EXPECT_TRUE(std::get<PasswordMessage>(failed).verificationFailed);

    EXPECT_TRUE(std::holds_alternative<HoldMessage>(parse(">HOLD:Waiting for hold release:0")));
    EXPECT_TRUE(std::holds_alternative<OtherMessage>(parse("SUCCESS: hold release succeeded")));
    EXPECT_TRUE(std::holds_alternative<OtherMessage>(parse(">BYTECOUNT:garbled")));
}

TEST(OpenVPNManagementMessage, quoting_escapesAndRefusesLineBreaks)
{
    EXPECT_EQ(quoted(QStringLiteral("a\"b\\c d")), QByteArray("\"a\\\"b\\\\c d\""));
    EXPECT_EQ(quoted(QString()), QByteArray("\"\""));
    EXPECT_FALSE(quoted(QStringLiteral("123\nsignal SIGTERM")).has_value());
    EXPECT_FALSE(quoted(QStringLiteral("a\rb")).has_value());
    EXPECT_FALSE(quoted(QString(QChar(0))).has_value());
}

} // namespace
} // namespace zarvo::OpenVPNManagement
