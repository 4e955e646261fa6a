/*
 * Reduces typed or pasted text to plain ASCII digits and tests whether a finished code is
 * complete.
 */
#include "ZarvoClient/UI/Shell/OneTimeCode.h"

#include <QChar>
#include <QList>

#include <algorithm>

namespace zarvo::OneTimeCode {

QString filter(const QString& text)
{
    QString digits;
    // Iterates over code points, not UTF-16 units, so digits stored as surrogate pairs are
    // recognised too; "12-3 4" gives "1234".
    for (const uint point : text.toUcs4()) {
        if (digits.size() == length)
            break;
        if (QChar::category(point) != QChar::Number_DecimalDigit)
            continue;
        const int value = QChar::digitValue(point);
        if (value >= 0)
            digits += QChar(u'0' + value);
    }
    return digits;
}

bool isValid(const QString& code)
{
    return code.size() == length
        && std::ranges::all_of(code, [](QChar character) { return character >= u'0' && character <= u'9'; });
}

} // namespace zarvo::OneTimeCode
