/*
 * Finds blanks, line breaks and word boundaries with plain character tests and one regular
 * expression, built on first use and then kept.
 */
#include "ZarvoClient/Backend/Connection/TextLines.h"

#include <QRegularExpression>

namespace zarvo::TextLines {

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

QString trimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Text of blanks alone leaves begin equal to end, which gives an empty string.
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin).toString();
}

QStringList splitAtAnyLineBreak(const QString& text)
{
    // Each character splits by itself, so "a\r\nb" gives "a", an empty line and "b".
    static const QRegularExpression lineBreak(QStringLiteral("[\\n\\x{0B}\\f\\r\\x{85}\\x{2028}\\x{2029}]"));
    return text.split(lineBreak);
}

bool containsWord(QStringView line, QStringView word)
{
    if (word.isEmpty())
        return false;
    // Goes on one character after a rejected hit. "CONNECTING" is found in "RECONNECTING" at 2,
    // but the "E" before it is a word character, so it does not count.
    for (qsizetype from = line.indexOf(word); from >= 0; from = line.indexOf(word, from + 1)) {
        const qsizetype after = from + word.size();
        const bool startsWord = from == 0 || !isWordCharacter(line[from - 1]);
        const bool endsWord = after == line.size() || !isWordCharacter(line[after]);
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

} // namespace zarvo::TextLines
