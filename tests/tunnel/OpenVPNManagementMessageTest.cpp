/*
 * Checks both directions of the text protocol spoken with openvpn's management interface. Lines
 * coming in go through parse, which sorts each into one alternative of a variant, and the tests
 * check the alternative before reading its fields. Arguments going out go through quoted, which
 * gives either a complete quoted argument or an ArgumentError, whose description is the sentence
 * checked at the end. No engine or process is involved: each case is a plain call with fixed text.
 */
#include "ZarvoTunnel/Core/OpenVPNManagementMessage.h"

#include <gtest/gtest.h>

namespace zarvo::OpenVPNManagement {
namespace {

TEST(OpenVPNManagementMessage, parsesTheNotificationsTheEngineActsOn)
{
    // The leading number is skipped and the empty fields after the port do no harm: the fields
    // checked are the second to the sixth.
    const auto state = parse(">STATE:1797237204,CONNECTED,SUCCESS,198.19.0.2,198.18.0.1,1194,,");
    // This assertion has to come before std::get, which throws when the variant holds another
    // alternative.
    ASSERT_TRUE(std::holds_alternative<StateMessage>(state));
    const auto& s = std::get<StateMessage>(state);
    EXPECT_EQ(s.name, QStringLiteral("CONNECTED"));
    EXPECT_EQ(s.description, QStringLiteral("SUCCESS"));
    EXPECT_EQ(s.localAddress, QStringLiteral("198.19.0.2"));
    EXPECT_EQ(s.remoteAddress, QStringLiteral("198.18.0.1"));
    EXPECT_EQ(s.remotePort, QStringLiteral("1194"));

    // The first count is the largest unsigned 64-bit value, 2^64 - 1, so a signed or narrower
    // parse would fail here.
    const auto count = parse(">BYTECOUNT:18446744073709551615,28");
    ASSERT_TRUE(std::holds_alternative<ByteCountMessage>(count));
    EXPECT_EQ(std::get<ByteCountMessage>(count).bytesIn, 18446744073709551615ULL);
    EXPECT_EQ(std::get<ByteCountMessage>(count).bytesOut, 28u);

    // The reply to "status": only the authenticated count is taken, and only as a number.
    const auto authenticated = parse("Auth read bytes,4711");
    ASSERT_TRUE(std::holds_alternative<AuthenticatedBytesMessage>(authenticated));
    EXPECT_EQ(std::get<AuthenticatedBytesMessage>(authenticated).bytes, 4711u);
    EXPECT_TRUE(std::holds_alternative<OtherMessage>(parse("Auth read bytes,many")));
    EXPECT_TRUE(std::holds_alternative<OtherMessage>(parse("TCP/UDP read bytes,9000")));

    // The text has a comma of its own in "(fd=4,code=111)", so only the first two commas may
    // separate fields; splitting at each one would cut the message short.
    const auto log = parse(">LOG:1797237204,N,read UDPv4 [ECONNREFUSED]: Connection refused (fd=4,code=111)");
    ASSERT_TRUE(std::holds_alternative<LogMessage>(log));
    EXPECT_EQ(std::get<LogMessage>(log).text,
        QStringLiteral("read UDPv4 [ECONNREFUSED]: Connection refused (fd=4,code=111)"));

    const auto need = parse(">PASSWORD:Need 'Auth' username/password");
    ASSERT_TRUE(std::holds_alternative<PasswordMessage>(need));
    EXPECT_EQ(std::get<PasswordMessage>(need).type, QStringLiteral("Auth"));
    EXPECT_FALSE(std::get<PasswordMessage>(need).verificationFailed);

    // The same message type carries both the question and the refusal, so verificationFailed alone
    // tells them apart.
    const auto failed = parse(">PASSWORD:Verification Failed: 'Auth'");
    ASSERT_TRUE(std::holds_alternative<PasswordMessage>(failed));
    EXPECT_TRUE(std::get<PasswordMessage>(failed).verificationFailed);

    // The hold's number is the restart pause openvpn leaves to us; out of range or garbled, none.
    for (const auto& [line, wait] : std::vector<std::pair<QByteArray, int>> { { ">HOLD:Waiting for hold release:0", 0 },
             { ">HOLD:Waiting for hold release:10", 10 }, { ">HOLD:Waiting for hold release", 0 },
             { ">HOLD:Waiting for hold release:-5", 0 }, { ">HOLD:Waiting for hold release:99999", 300 },
             { ">HOLD:Waiting for hold release:ten", 0 } }) {
        // A bad number does not change the kind of message: it stays a HoldMessage, with 0 for
        // "-5" and "ten", while 99999 is cut to 300.
        const auto hold = parse(line);
        ASSERT_TRUE(std::holds_alternative<HoldMessage>(hold)) << line.toStdString();
        EXPECT_EQ(std::get<HoldMessage>(hold).waitSeconds, wait) << line.toStdString();
    }
    EXPECT_TRUE(std::holds_alternative<OtherMessage>(parse("SUCCESS: hold release succeeded")));
    // Unlike a hold, a byte count without readable numbers is no ByteCountMessage at all.
    EXPECT_TRUE(std::holds_alternative<OtherMessage>(parse(">BYTECOUNT:garbled")));
}

TEST(OpenVPNManagementMessage, quoting_escapesAndRefusesWhatCouldEndSplitOrOverflowTheCommand)
{
    using Code = ArgumentError::Code;
    // The limit applies to the argument before quoting: the accepted result is two bytes longer
    // because of its quotes.
    const QString atLimit(maxArgumentBytes, QLatin1Char('a'));
    // Two bytes each in UTF-8: the limit counts bytes, not characters.
    const QString wideAtLimit(maxArgumentBytes / 2, QChar(0xe9));
    struct Case
    {
        const char* name;
        QString argument;
        // Holds the exact bytes or the exact error, so a single comparison covers both outcomes.
        std::expected<QByteArray, ArgumentError> expected;
    };
    // quoted gets no name for its argument in these cases, and its errors then carry the word
    // "text".
    const auto refused = [](Code code) { return std::unexpected(ArgumentError { code, QStringLiteral("text") }); };
    const Case cases[] = {
        { "quote and backslash", QStringLiteral("a\"b\\c d"), QByteArray("\"a\\\"b\\\\c d\"") },
        { "empty", QString(), QByteArray("\"\"") },
        { "non-ASCII", QStringLiteral("B\u00fcro"), QByteArray("\"B\xc3\xbcro\"") },
        { "at the limit", atLimit, '"' + atLimit.toUtf8() + '"' },
        { "one byte over", atLimit + QLatin1Char('a'), refused(Code::tooLong) },
        { "wide at the limit", wideAtLimit, '"' + wideAtLimit.toUtf8() + '"' },
        { "wide one byte over", wideAtLimit + QLatin1Char('a'), refused(Code::tooLong) },
        { "the overflow that ran a command", QString(1007, QLatin1Char('A')) + QStringLiteral("Xsignal SIGTERM #"),
            refused(Code::tooLong) },
        { "line feed", QStringLiteral("123\nsignal SIGTERM"), refused(Code::controlCharacter) },
        { "carriage return", QStringLiteral("a\rb"), refused(Code::controlCharacter) },
        { "NUL", QString(QChar(0)), refused(Code::controlCharacter) },
        { "tab", QStringLiteral("a\tb"), refused(Code::controlCharacter) },
        { "escape", QStringLiteral("a\x1b[2J"), refused(Code::controlCharacter) },
        { "unit separator", QStringLiteral("a\x1f"), refused(Code::controlCharacter) },
        { "delete", QStringLiteral("a\x7f"), refused(Code::controlCharacter) },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(quoted(testCase.argument), testCase.expected);
    }
}

TEST(OpenVPNManagementMessage, argumentErrors_nameTheText)
{
    // The name lands in the middle of the sentence, so callers pass it in lower case and without
    // an article. The outer parentheses keep the commas inside the braces from splitting the
    // macro's arguments.
    EXPECT_EQ((ArgumentError { ArgumentError::Code::tooLong, QStringLiteral("user name") }).description(),
        QStringLiteral("The user name is too long for the VPN (at most 256 bytes)."));
    EXPECT_EQ((ArgumentError { ArgumentError::Code::controlCharacter, QStringLiteral("password") }).description(),
        QStringLiteral("The password contains characters the VPN cannot take."));
}

} // namespace
} // namespace zarvo::OpenVPNManagement
