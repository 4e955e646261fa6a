/*
 * Turns each line from openvpn's management socket into a typed message, and outside text into an
 * argument for a command sent back. parse() tests the prefixes in turn; a line that fits none, or
 * that fails its branch's check, ends as an OtherMessage with its full text. quoted() returns
 * either the finished argument or an ArgumentError, which description() puts into words. Nothing
 * here keeps state between calls.
 */
#include "ZarvoTunnel/Core/OpenVPNManagementMessage.h"

#include <QList>

#include <algorithm>

namespace zarvo::OpenVPNManagement {

namespace {

QString field(const QList<QByteArray>& fields, int index)
{
    return index < fields.size() ? QString::fromUtf8(fields.at(index)) : QString();
}

// The text between the first pair of single quotes, as in "Need 'Auth' username/password".
QString quotedType(const QByteArray& text)
{
    const qsizetype open = text.indexOf('\'');
    const qsizetype close = open < 0 ? -1 : text.indexOf('\'', open + 1);
    return close < 0 ? QString() : QString::fromUtf8(text.mid(open + 1, close - open - 1));
}

} // namespace

Message parse(const QByteArray& line)
{
    if (line.startsWith(">STATE:")) {
        const QList<QByteArray> fields = line.mid(7).split(',');
        // Field 0, the time, is dropped; fields missing from a short line come out empty.
        return StateMessage { field(fields, 1), field(fields, 2), field(fields, 3), field(fields, 4),
            field(fields, 5) };
    }
    if (line.startsWith(">BYTECOUNT:")) {
        const QList<QByteArray> fields = line.mid(11).split(',');
        if (fields.size() == 2)
            return ByteCountMessage { fields.at(0).toULongLong(), fields.at(1).toULongLong() };
    }
    if (line.startsWith("Auth read bytes,")) {
        bool number = false;
        // The flag keeps an unreadable number from passing as a real total of 0.
        const quint64 bytes = line.mid(16).toULongLong(&number);
        if (number)
            return AuthenticatedBytesMessage { bytes };
    }
    if (line.startsWith(">LOG:")) {
        // The text itself may contain commas; only the first two separate fields.
        const QByteArray rest = line.mid(5);
        const qsizetype first = rest.indexOf(',');
        const qsizetype second = first < 0 ? -1 : rest.indexOf(',', first + 1);
        // With fewer than two commas the whole rest is kept, so no text is lost.
        return LogMessage { QString::fromUtf8(second < 0 ? rest : rest.mid(second + 1)) };
    }
    if (line.startsWith(">PASSWORD:")) {
        const QByteArray text = line.mid(10);
        return PasswordMessage { quotedType(text), text.startsWith("Verification Failed") };
    }
    if (line.startsWith(">HOLD:")) {
        const qsizetype colon = line.lastIndexOf(':');
        bool number = false;
        // The prefix's own colon is at index 5, so only a later one can precede a pause:
        // "release:10" gives 10, "release:900" is clamped to 300, and no number gives 0.
        const int wait = colon > 5 ? line.mid(colon + 1).trimmed().toInt(&number) : 0;
        return HoldMessage { number ? std::clamp(wait, 0, maxHoldWaitSeconds) : 0 };
    }
    if (line.startsWith(">FATAL:"))
        return FatalMessage { QString::fromUtf8(line.mid(7)) };
    return OtherMessage { QString::fromUtf8(line) };
}

QString ArgumentError::description() const
{
    switch (code) {
    case Code::tooLong:
        return QStringLiteral("The %1 is too long for the VPN (at most %2 bytes).").arg(detail).arg(maxArgumentBytes);
    case Code::controlCharacter:
        return QStringLiteral("The %1 contains characters the VPN cannot take.").arg(detail);
    }
    return {};
}

std::expected<QByteArray, ArgumentError> quoted(const QString& argument, const QString& name)
{
    const QByteArray bytes = argument.toUtf8();
    // Counted before escaping: 256 quote characters pass and grow to 514 bytes with the outer
    // quotes.
    if (bytes.size() > maxArgumentBytes)
        return std::unexpected(ArgumentError { ArgumentError::Code::tooLong, name });
    if (std::ranges::any_of(bytes, [](char c) {
            // Where char is signed, UTF-8 bytes from 0x80 up would be negative and wrongly count
            // as below 0x20.
            const auto byte = static_cast<unsigned char>(c);
            return byte < 0x20 || byte == 0x7f;
        }))
        return std::unexpected(ArgumentError { ArgumentError::Code::controlCharacter, name });
    QByteArray result = "\"";
    for (const char c : bytes) {
        if (c == '\\' || c == '"')
            result += '\\';
        result += c;
    }
    return result + '"';
}

} // namespace zarvo::OpenVPNManagement
