/*
 * Sorts one management line into a message type by its prefix, and quotes arguments for commands
 * going the other way. A line that matches no prefix becomes an OtherMessage with its full text,
 * so parse() has a result for every input.
 */
#include "ZarvoTunnel/OpenVPNManagementMessage.h"

#include <QList>

namespace zarvo::OpenVPNManagement {

namespace {

QString field(const QList<QByteArray>& fields, int index)
{
    // A line with fewer fields than expected gives empty strings instead of an index out of range.
    return index < fields.size() ? QString::fromUtf8(fields.at(index)) : QString();
}

// The text between the first pair of single quotes, as in "Need 'Auth' username/password".
QString quotedType(const QByteArray& text)
{
    const qsizetype open = text.indexOf('\'');
    // Starts one past the opening quote, which would otherwise be found again as its own end.
    const qsizetype close = open < 0 ? -1 : text.indexOf('\'', open + 1);
    return close < 0 ? QString() : QString::fromUtf8(text.mid(open + 1, close - open - 1));
}

} // namespace

Message parse(const QByteArray& line)
{
    if (line.startsWith(">STATE:")) {
        // Field 0 is the time, which is not kept.
        const QList<QByteArray> fields = line.mid(7).split(',');
        return StateMessage { field(fields, 1), field(fields, 2), field(fields, 3), field(fields, 4),
            field(fields, 5) };
    }
    if (line.startsWith(">BYTECOUNT:")) {
        const QList<QByteArray> fields = line.mid(11).split(',');
        // With any other number of fields the line falls through to OtherMessage.
        if (fields.size() == 2)
            return ByteCountMessage { fields.at(0).toULongLong(), fields.at(1).toULongLong() };
    }
    if (line.startsWith(">LOG:")) {
        // The text itself may contain commas; only the first two separate fields.
        const QByteArray rest = line.mid(5);
        const qsizetype first = rest.indexOf(',');
        const qsizetype second = first < 0 ? -1 : rest.indexOf(',', first + 1);
        // "1700,I,a,b" gives "a,b"; with fewer than two commas the whole rest is the text.
        return LogMessage { QString::fromUtf8(second < 0 ? rest : rest.mid(second + 1)) };
    }
    if (line.startsWith(">PASSWORD:")) {
        const QByteArray text = line.mid(10);
        return PasswordMessage { quotedType(text), text.startsWith("Verification Failed") };
    }
    if (line.startsWith(">HOLD:"))
        return HoldMessage {};
    if (line.startsWith(">FATAL:"))
        return FatalMessage { QString::fromUtf8(line.mid(7)) };
    return OtherMessage { QString::fromUtf8(line) };
}

std::optional<QByteArray> quoted(const QString& argument)
{
    const QByteArray bytes = argument.toUtf8();
    if (bytes.contains('\n') || bytes.contains('\r') || bytes.contains('\0'))
        return std::nullopt;
    QByteArray result = "\"";
    for (const char c : bytes) {
        if (c == '\\' || c == '"')
            result += '\\';
        result += c;
    }
    return result + '"';
}

} // namespace zarvo::OpenVPNManagement
