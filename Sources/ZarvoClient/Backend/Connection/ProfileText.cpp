/*
 * Reads a profile's text in two independent passes: one collects the connection options from its
 * lines, the other finds a JSON object between two marker lines and flattens it to string pairs.
 * Both work on the text alone and keep no state between calls. Markers are looked for anywhere in
 * a line, while options must start their line once blanks are trimmed.
 */
#include "ZarvoClient/Backend/Connection/ProfileText.h"

#include "ZarvoClient/Backend/Connection/TextLines.h"
#include "ZarvoClient/Core/AppConstants.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zarvo::Profiles {

namespace {

// A comment line without its leading "#" characters and the blanks around them.
QString withoutCommentMarks(const QString& line)
{
    QString text = TextLines::trimBlanks(line);
    // Marks and blanks may alternate: "## # {" is stripped in three rounds to "{".
    while (text.startsWith(QLatin1Char('#')))
        text = TextLines::trimBlanks(QStringView(text).mid(1));
    return text;
}

std::optional<Metadata> decodeTAVEXMetadata(const QStringList& lines)
{
    // The lines are joined without a separator, so the object may be spread over several of them.
    // No lines at all give no object.
    const QJsonDocument document = QJsonDocument::fromJson(lines.join(QString()).toUtf8());
    if (!document.isObject())
        return std::nullopt;
    Metadata metadata;
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QJsonValue value = it.value();
        if (value.isString()) {
            metadata.insert(it.key(), value.toString());
        } else if (value.isArray() || value.isObject()) {
            // A nested value is kept as compact JSON text: [1, 2] is stored as "[1,2]".
            const QJsonDocument nested
                = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
            metadata.insert(it.key(), QString::fromUtf8(nested.toJson(QJsonDocument::Compact)));
        } else {
            // Seventeen significant digits are enough to restore a double exactly; 5 still reads
            // "5", but 0.1 becomes "0.10000000000000001".
            metadata.insert(it.key(),
                value.isBool()       ? (value.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
                    : value.isNull() ? QStringLiteral("null")
                                     : QString::number(value.toDouble(), 'g', 17));
        }
    }
    return metadata;
}

} // namespace

OVPNSummary parseOVPNSummary(const QString& text)
{
    OVPNSummary summary;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& rawLine : lines) {
        // A profile saved with CRLF line ends must read the same as one with LF.
        const QString line = TextLines::trimBlanks(
            rawLine.endsWith(QLatin1Char('\r')) ? QStringView(rawLine).chopped(1) : QStringView(rawLine));
        // These two markers must match the whole line; when both occur, the last one decides.
        if (line == QLatin1StringView("; MFA")) {
            summary.mfa = true;
            continue;
        }
        if (line == QLatin1StringView("; NO MFA")) {
            summary.mfa = false;
            continue;
        }
        // Tested before the token count because this option may stand alone on its line, which the
        // check below would skip.
        if (line.startsWith(QLatin1StringView("auth-user-pass"))) {
            summary.authUserPass = true;
            continue;
        }
        const QStringList tokens = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (tokens.size() < 2)
            continue;
        const QString& value = tokens[1];
        if (line.startsWith(QLatin1StringView("remote "))) {
            // Each part is taken only while still empty. With "remote a" followed by "remote b 443
            // tcp", the result is server a, port 443 and proto tcp. A later port or proto line
            // overwrites what a remote line gave.
            if (summary.remote.isEmpty())
                summary.remote = value;
            if (summary.port.isEmpty() && tokens.size() >= 3)
                summary.port = tokens[2];
            if (summary.proto.isEmpty() && tokens.size() >= 4)
                summary.proto = tokens[3];
        } else if (line.startsWith(QLatin1StringView("dev "))) {
            summary.dev = value;
        } else if (line.startsWith(QLatin1StringView("proto"))) {
            summary.proto = value;
        } else if (line.startsWith(QLatin1StringView("port "))) {
            summary.port = value;
        } else if (line.startsWith(QLatin1StringView("tls-version-min"))) {
            summary.tlsVersion = value;
        } else if (line.startsWith(QLatin1StringView("tls-groups"))) {
            summary.tlsGroups = value;
        } else if (line.startsWith(QLatin1StringView("cipher"))) {
            summary.cipher = value;
        } else if (line.startsWith(QLatin1StringView("auth "))) {
            summary.auth = value;
        }
    }
    // Defaults wait until all lines are read; set earlier, they would keep a remote line from
    // filling in its port and protocol.
    if (summary.port.isEmpty())
        summary.port = QStringLiteral("1194");
    if (summary.proto.isEmpty())
        summary.proto = QStringLiteral("udp");
    return summary;
}

Metadata parseTAVEXMetadata(const QString& text)
{
    const QLatin1StringView begin(AppConstants::tavexMetadataBegin);
    const QLatin1StringView end(AppConstants::tavexMetadataEnd);
    if (!text.contains(begin))
        return {};
    QStringList collected;
    bool inBlock = false;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // A begin marker inside an open block drops what was collected and starts over.
        if (line.contains(begin)) {
            collected.clear();
            inBlock = true;
        } else if (line.contains(end)) {
            if (inBlock) {
                // A block that does not decode is discarded and the search goes on with the next
                // one.
                if (auto metadata = decodeTAVEXMetadata(collected))
                    return *metadata;
                collected.clear();
            }
            inBlock = false;
        } else if (inBlock) {
            collected.append(withoutCommentMarks(line));
        }
    }
    // Reached with lines only when the last block has no end marker; it is decoded all the same.
    // Otherwise the list is empty and so is the map.
    return decodeTAVEXMetadata(collected).value_or(Metadata());
}

} // namespace zarvo::Profiles
