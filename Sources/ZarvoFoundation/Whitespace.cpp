/*
 * Trims whitespace at both ends of a text by moving two indexes inwards; a text of nothing but
 * spaces gives an empty string.
 */
#include "ZarvoFoundation/Whitespace.h"

namespace zarvo {

namespace {

bool isSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

QString trimmedSpaces(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpace(text.at(begin)))
        ++begin;
    while (end > begin && isSpace(text.at(end - 1)))
        --end;
    return text.sliced(begin, end - begin);
}

} // namespace zarvo
