#pragma once

#include "ZarvoRootService/OpenVPNProfileFilter.h"

#include <QByteArray>
#include <QList>

#include <optional>
#include <vector>

namespace zarvo::test {

// One profile line whose reading hangs on openvpn's quoting, escaping or comment rules, and what the
// profile filter decides: the words it reads when it allows the line, or its refusal (the line is line 1).
struct ConfigLineCase
{
    const char* name;
    QByteArray line;
    QList<QByteArray> words;
    std::optional<ProfileRefusal> refusal;
};

inline std::vector<ConfigLineCase> configLineCases()
{
    using Code = ProfileRefusal::Code;
    const auto refused = [](Code code, const char* option = nullptr) {
        return ProfileRefusal { code, option ? QString::fromUtf8(option) : QString(), 1 };
    };
    return {
        { "plain option", "ifconfig-nowarn", { "ifconfig-nowarn" }, std::nullopt },
        { "leading quoted word ends the word", "\"ifconfig\"-nowarn", {}, refused(Code::optionNotAllowed, "ifconfig") },
        { "quotes inside a word are kept", "if\"config\"-nowarn", {},
            refused(Code::optionNotAllowed, "if\"config\"-nowarn") },
        { "line starting with a quote", "\"ifconfig-nowarn\"", { "ifconfig-nowarn" }, std::nullopt },
        { "option in single quotes", "'ifconfig-nowarn'", { "ifconfig-nowarn" }, std::nullopt },
        { "up in single quotes", "'up' /bin/sh", {}, refused(Code::optionNotAllowed, "up") },
        { "up in double quotes after dashes", "\"--up\" /bin/sh", {}, refused(Code::optionNotAllowed, "up") },
        { "quoted name after dashes", "--\"up\" /bin/sh", {}, refused(Code::optionNotAllowed, "\"up\"") },
        { "escaped quote starts a word", "\\\"up /bin/sh", {}, refused(Code::optionNotAllowed, "\"up") },
        { "option split by an escaped blank", "remote\\ a 1195", {}, refused(Code::optionNotAllowed, "remote a") },
        { "quoted argument with a blank", "remote \"a b\" 1195", { "remote", "a b", "1195" }, std::nullopt },
        { "escaped blank in an argument", "remote a\\ b 1195", { "remote", "a b", "1195" }, std::nullopt },
        { "escaped blank between words", "remote \\ a 1195", { "remote", "a", "1195" }, std::nullopt },
        { "escaped quote in quotes", "remote \"a\\\"b\" 1195", { "remote", "a\"b", "1195" }, std::nullopt },
        { "escaped backslash", "remote a\\\\b 1195", { "remote", "a\\b", "1195" }, std::nullopt },
        { "backslash in single quotes", "remote 'a\\b' 1195", { "remote", "a\\b", "1195" }, std::nullopt },
        { "double quote in single quotes", "remote 'a\"b' 1195", { "remote", "a\"b", "1195" }, std::nullopt },
        { "quotes inside an argument", "remote a\"b\" 1195", { "remote", "a\"b\"", "1195" }, std::nullopt },
        { "closing quote ends the word", "remote \"a\"1195", { "remote", "a", "1195" }, std::nullopt },
        { "quoted empty string", "remote \"\" 1195", { "remote", "", "1195" }, std::nullopt },
        { "quoted hash", "remote \"a#b\" 1195", { "remote", "a#b", "1195" }, std::nullopt },
        { "hash comment after a word", "remote a #1195", { "remote", "a" }, std::nullopt },
        { "semicolon comment after a word", "remote a ;1195", { "remote", "a" }, std::nullopt },
        { "semicolon inside a word", "remote a;b 1195", { "remote", "a;b", "1195" }, std::nullopt },
        { "escaped hash still starts a comment", "remote a \\#1195", { "remote", "a" }, std::nullopt },
        { "comment line", "#up /bin/sh", {}, std::nullopt },
        { "semicolon comment after blanks", " \t;up /bin/sh", {}, std::nullopt },
        { "escaped hash at the start", "\\#up /bin/sh", {}, std::nullopt },
        { "tabs and leading blanks", " \tremote\ta\t1195", { "remote", "a", "1195" }, std::nullopt },
        { "vertical tab and form feed", "remote\va\f1195", { "remote", "a", "1195" }, std::nullopt },
        { "backslash before the line break between words", "remote a 1195 \\", { "remote", "a", "1195" },
            std::nullopt },
        { "UTF-8 inside quotes", "remote \"caf\xC3\xA9\" 1195", { "remote", "caf\xC3\xA9", "1195" }, std::nullopt },
        { "backslash before a letter", "remote a\\b 1195", {}, refused(Code::badBackslash) },
        { "backslash before a letter in quotes", "remote \"a\\b\" 1195", {}, refused(Code::badBackslash) },
        { "backslash before the option", "\\remote a 1195", {}, refused(Code::badBackslash) },
        { "escaped line break in a word", "remote a\\", {}, refused(Code::badBackslash) },
        { "unclosed double quote", "remote \"a 1195", {}, refused(Code::unclosedQuote) },
        { "unclosed single quote", "remote 'a 1195", {}, refused(Code::unclosedQuote) },
        { "seventeenth word",
            "redirect-gateway def1 def1 def1 def1 def1 def1 def1 def1 def1 def1 def1 def1 def1 "
            "def1 def1 bypass-dhcp",
            {}, refused(Code::tooManyWords) },
        { "non-breaking space between words",
            "remote\xA0"
            "a 1195",
            {}, refused(Code::nonAsciiCharacter) },
    };
}

} // namespace zarvo::test
