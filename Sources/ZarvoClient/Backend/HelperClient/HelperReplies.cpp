/*
 * Reads the helper's text replies into numbers and a tunnel state. Both parsers share
 * decimalInteger() and fall back to zeros instead of reporting an error.
 */
#include "ZarvoClient/Backend/HelperClient/HelperReplies.h"

#include <QStringList>

#include <climits>
#include <optional>

namespace zarvo::HelperReplies {

namespace {

// The space category also takes in the no-break space.
bool isTrimmedSpace(QChar character)
{
    return character == QLatin1Char('\t') || character.category() == QChar::Separator_Space;
}

std::optional<long long> decimalInteger(const QString& text)
{
    qsizetype digitsStart = 0;
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')))
        digitsStart = 1;
    // Empty text or a lone sign.
    if (text.size() == digitsStart)
        return std::nullopt;
    // Checked by hand because toLongLong() would also accept blanks around the number.
    for (qsizetype index = digitsStart; index < text.size(); ++index) {
        if (text[index] < QLatin1Char('0') || text[index] > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const long long value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

long long protocolVersion(const QString& message)
{
    qsizetype start = 0;
    qsizetype end = message.size();
    while (start < end && isTrimmedSpace(message[start]))
        ++start;
    while (end > start && isTrimmedSpace(message[end - 1]))
        --end;
    return decimalInteger(message.mid(start, end - start)).value_or(0);
}

// "running|1194|42" gives true, 1194, 42, but "running||42" has only two pieces left and reads as
// not running. Pieces after the third are ignored.
HelperTunnelStatus tunnelStatus(const QString& message)
{
    const QStringList pieces = message.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    if (pieces.size() < 3)
        return {};
    const auto number = [](const QString& piece) {
        const std::optional<long long> value = decimalInteger(piece);
        return value && *value >= INT_MIN && *value <= INT_MAX ? static_cast<int>(*value) : 0;
    };
    return { pieces[0] == QLatin1String("running"), number(pieces[1]), number(pieces[2]) };
}

} // namespace zarvo::HelperReplies
