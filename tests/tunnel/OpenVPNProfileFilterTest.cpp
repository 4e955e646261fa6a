/*
 * Feeds profile texts to OpenVPNProfileFilter::filter, which returns either the profile to hand on
 * or one ProfileRefusal with a code, an option and a line number. Two tables decide what is
 * accepted or refused; the second also compares how OpenVPNConfigLine::words splits each accepted
 * line, since the filter's verdict depends on seeing the same options as openvpn. The remaining
 * tests fix what the accepted text looks like after copying and how a refusal reads. Each case is
 * independent, with no state kept between calls.
 */
#include "ZarvoRootService/OpenVPNProfileFilter.h"
#include "OpenVPNConfigLineCases.h"
#include "ZarvoRootService/OpenVPNConfigLine.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using Code = ProfileRefusal::Code;

const QByteArray certificateBlock = "<ca>\n-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n</ca>\n";

// A refusal counts lines from 1 and uses 0 when the profile as a whole is at fault, as when it is
// too large. Faults of a line rather than of an option, such as a NUL or an unclosed quote, leave
// the option empty.
struct FilterCase
{
    const char* name;
    QByteArray profile;
    std::optional<ProfileRefusal> refusal; // nothing: accepted
};

TEST(OpenVPNProfileFilter, allowListTable)
{
    const FilterCase cases[] = {
        { "plain client profile",
            "client\ndev tun\nproto udp\nremote 198.18.0.1 1194\nauth-user-pass\n" + certificateBlock, std::nullopt },
        { "comments and blank lines", "# up /bin/sh\n; plugin x\n\nclient\n", std::nullopt },
        { "inline marker argument", "tls-crypt [inline]\n<tls-crypt>\nkey\n</tls-crypt>\n", std::nullopt },
        { "script-security 1", "script-security 1\n", std::nullopt },
        { "up script", "client\nup /tmp/evil.sh\n", ProfileRefusal { Code::optionNotAllowed, "up", 2 } },
        { "dashed option", "--down /tmp/x\n", ProfileRefusal { Code::optionNotAllowed, "down", 1 } },
        { "plugin", "plugin /usr/lib/x.so\n", ProfileRefusal { Code::optionNotAllowed, "plugin", 1 } },
        { "management", "management 127.0.0.1 7505\n", ProfileRefusal { Code::optionNotAllowed, "management", 1 } },
        { "log file", "log /etc/passwd\n", ProfileRefusal { Code::optionNotAllowed, "log", 1 } },
        { "status file", "status /tmp/s\n", ProfileRefusal { Code::optionNotAllowed, "status", 1 } },
        { "cd", "cd /root\n", ProfileRefusal { Code::optionNotAllowed, "cd", 1 } },
        { "chroot", "chroot /\n", ProfileRefusal { Code::optionNotAllowed, "chroot", 1 } },
        { "nested config", "config /root/other.ovpn\n", ProfileRefusal { Code::optionNotAllowed, "config", 1 } },
        { "unknown option", "frobnicate yes\n", ProfileRefusal { Code::optionNotAllowed, "frobnicate", 1 } },
        { "script-security 2", "script-security 2\n",
            ProfileRefusal { Code::scriptSecurityTooHigh, "script-security", 1 } },
        { "script-security not a number", "script-security x\n",
            ProfileRefusal { Code::scriptSecurityTooHigh, "script-security", 1 } },
        { "ca from a file", "ca /etc/ssl/ca.pem\n", ProfileRefusal { Code::filePathNotAllowed, "ca", 1 } },
        { "quoted key path", "key \"/root/key file.pem\"\n", ProfileRefusal { Code::filePathNotAllowed, "key", 1 } },
        { "credentials file", "auth-user-pass /root/pass.txt\n",
            ProfileRefusal { Code::filePathNotAllowed, "auth-user-pass", 1 } },
        { "ca without argument", "ca\n", ProfileRefusal { Code::filePathNotAllowed, "ca", 1 } },
        { "connection block", "<connection>\nremote a\n</connection>\n",
            ProfileRefusal { Code::blockNotAllowed, "connection", 1 } },
        // Credentials come through the management interface, never in the profile.
        { "credentials block", "client\n<auth-user-pass>\nann\nsecret\n</auth-user-pass>\n",
            ProfileRefusal { Code::blockNotAllowed, "auth-user-pass", 2 } },
        { "unclosed block", "client\n<key>\nsecret\n", ProfileRefusal { Code::unterminatedBlock, "key", 2 } },
        { "option after a closed block", certificateBlock + "route-up /bin/sh\n",
            ProfileRefusal { Code::optionNotAllowed, "route-up", 6 } },
        // openvpn ends a block at a line that only starts with the end tag, and would read "cd" as an option.
        { "text after a block's end tag", "<ca>\n</ca>x\ncd /root\n<ca>\n</ca>\n",
            ProfileRefusal { Code::textAfterBlockEnd, "ca", 2 } },
        { "end tag after blanks", "<ca>\nMIIB\n \t</ca>\n", std::nullopt },
        // openvpn would take the end tag past its line length for a line of its own.
        { "overlong line in a block", "<ca>\n" + QByteArray(255, 'x') + "</ca>\ncd /root\n<ca>\n</ca>\n",
            ProfileRefusal { Code::lineTooLong, {}, 2 } },
        { "longest line", "<ca>\n" + QByteArray(OpenVPNProfileFilter::maxLineBytes, 'x') + "\n</ca>\n", std::nullopt },
        { "NUL inside a line", QByteArray("client\nremote a") + '\0' + " 1194\n",
            ProfileRefusal { Code::nulCharacter, {}, 2 } },
        { "too large", QByteArray(OpenVPNProfileFilter::maxProfileBytes + 1, '#'),
            ProfileRefusal { Code::tooLarge, {}, 0 } },
        // openvpn counts leading blanks in a line's length too.
        { "overlong line with leading blanks", "<ca>\n" + QByteArray(10, ' ') + QByteArray(250, 'x') + "\n</ca>\n",
            ProfileRefusal { Code::lineTooLong, {}, 2 } },
        { "quoted inline marker", "ca \"[inline]\"\n" + certificateBlock, std::nullopt },
        // openvpn opens a block at a line whose only word is the tag, however it is written.
        { "quoted block tag", "\"<ca>\"\nup /bin/sh\n</ca>\n", std::nullopt },
        { "dashed block tag", "--<ca>\nup /bin/sh\n</ca>\n", std::nullopt },
        { "block tag with a comment", "<ca> # the server's CA\nup /bin/sh\n</ca>\n", std::nullopt },
        { "quoted connection block", "'<connection>'\nremote a\n</connection>\n",
            ProfileRefusal { Code::blockNotAllowed, "connection", 1 } },
        { "block tag with an argument", "<ca> x\n", ProfileRefusal { Code::optionNotAllowed, "<ca>", 1 } },
        { "byte order mark on the first line",
            "\xEF\xBB\xBF"
            "client\n",
            std::nullopt },
        { "byte order mark on a later line",
            "client\n\xEF\xBB\xBF"
            "client\n",
            ProfileRefusal { Code::nonAsciiCharacter, {}, 2 } },
        { "refused line after a comment", "# \"\nremote \"a\n", ProfileRefusal { Code::unclosedQuote, {}, 2 } },
    };
    for (const FilterCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto result = OpenVPNProfileFilter::filter(testCase.profile);
        // The refusal is compared whole, so a case refused for another reason or at another line
        // fails too.
        if (testCase.refusal) {
            // error() may only be called on a result without a value, so this stops the test, and
            // with it the remaining cases, if the profile was accepted.
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), *testCase.refusal);
        } else {
            // The streamed text is evaluated only when the expectation fails, which is when
            // error() exists.
            EXPECT_TRUE(result.has_value()) << result.error().description().toStdString();
        }
    }
}

// The shared table of tricky lines, which OpenVPNConfigLineE2ETest also gives to a real openvpn.
TEST(OpenVPNProfileFilter, trickyLines_areReadAsOpenVPNReadsThem)
{
    for (const test::ConfigLineCase& testCase : test::configLineCases()) {
        SCOPED_TRACE(testCase.name);
        // The table holds lines without their line break; the filter gets one added, while words
        // below takes the bare line.
        const auto result = OpenVPNProfileFilter::filter(testCase.line + '\n');
        if (testCase.refusal) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), *testCase.refusal);
        } else {
            ASSERT_TRUE(result.has_value()) << result.error().description().toStdString();
            // Acceptance alone would not show a wrong split, because filter returns text and not
            // words; the line is therefore split again here and compared word by word.
            const auto words = OpenVPNConfigLine::words(testCase.line);
            ASSERT_TRUE(words.has_value());
            EXPECT_EQ(*words, testCase.words);
        }
    }
}

// Only whole comment lines are dropped; a comment behind an option stays, as do the carriage
// return and the leading blanks.
TEST(OpenVPNProfileFilter, optionLines_areCopiedAsWritten)
{
    // Trimmed, `remote a\ ` would end in an escaped line break; openvpn skips the byte order mark anyway.
    const auto result = OpenVPNProfileFilter::filter("\xEF\xBB\xBFremote a\\ \r\n  client # note\n");
    ASSERT_TRUE(result.has_value()) << result.error().description().toStdString();
    // The three bytes of the byte order mark are all that is missing from the input.
    EXPECT_EQ(*result, "remote a\\ \r\n  client # note\n");
}

TEST(OpenVPNProfileFilter, inlineBlockContent_isCopiedUnchangedAndCommentsAreLeftOut)
{
    const QByteArray profile = "# comment\nclient\n<key>\nup /bin/sh\n# not a comment here\n</key>\n";
    const auto result = OpenVPNProfileFilter::filter(profile);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, "client\n<key>\nup /bin/sh\n# not a comment here\n</key>\n");
}

TEST(OpenVPNProfileFilter, refusal_namesTheOptionAndLine)
{
    // The description starts in lower case and has no full stop because the engine's error puts it
    // after "OpenVPN rejected this profile: ".
    const ProfileRefusal refusal { Code::optionNotAllowed, QStringLiteral("up"), 7 };
    EXPECT_EQ(refusal.description(), QStringLiteral("the option \"up\" is not allowed (line 7)"));
}

} // namespace
} // namespace zarvo
