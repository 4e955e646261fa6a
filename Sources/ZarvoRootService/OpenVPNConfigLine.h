#pragma once

#include "ZarvoRootService/OpenVPNProfileFilter.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <expected>

namespace zarvo::OpenVPNConfigLine {

// openvpn keeps the option and its first 15 arguments of a line and drops the rest without a word.
inline constexpr qsizetype maxWords = 16;

// Splits one line of a config file (without its line break) into the words openvpn 2.6 reads from it:
// blanks separate words; a word that starts with a double or single quote ends at the closing quote, while
// quotes inside a word are kept; a backslash escapes a backslash, a double quote or a blank, except inside
// single quotes; "#" or ";" where a word would start comments out the rest of the line. A line that
// openvpn would reject or could read differently (a byte above ASCII, whose blankness depends on the
// locale) is refused instead. A comment or blank line gives no words.
std::expected<QList<QByteArray>, ProfileRefusal::Code> words(QByteArrayView line);

} // namespace zarvo::OpenVPNConfigLine
