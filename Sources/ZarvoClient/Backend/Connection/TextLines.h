#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Small text helpers shared by the profile, gateway and tunnel-log readers.
namespace zarvo::TextLines {

// Trims spaces and tabs only; line breaks and other white space stay.
QString trimBlanks(QStringView text);

// Splits at every line-break character (line feed, carriage return, vertical tab, form feed, next line,
// line and paragraph separators).
QStringList splitAtAnyLineBreak(const QString& text);

// True when `word` occurs in `line` with no letter, digit or underscore directly before or after it.
bool containsWord(QStringView line, QStringView word);

} // namespace zarvo::TextLines
