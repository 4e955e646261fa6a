/*
 * Turns JSON objects into frames, a four-byte big-endian length followed by that many bytes of
 * compact JSON text, and back. Writing goes through FrameBuilder, which holds the length's place,
 * collects the text and fills the length in at finish(). Reading goes through FrameReader:
 * append() adds bytes as they arrive, next() takes out one object at a time, and its first error
 * is kept and returned from then on. fitLastLines() drops leading lines of one string to bring an
 * object's frame within a limit.
 */
#include "ZarvoFoundation/FrameCodec.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace zarvo {

namespace {

constexpr qsizetype headerSize = 4;

bool escaped(unsigned char byte)
{
    return byte < 0x20 || byte == '"' || byte == '\\';
}

// Written as a backslash and one letter; the other escaped bytes as \u00XX.
bool shortEscape(unsigned char byte)
{
    return byte == '"' || byte == '\\' || byte == '\n' || byte == '\r' || byte == '\t';
}

} // namespace

QString FrameError::description() const
{
    switch (code) {
    case Code::tooLarge:
        return QStringLiteral("frame exceeds the size limit");
    case Code::malformed:
        return QStringLiteral("frame is not one JSON object");
    }
    return {};
}

std::expected<QByteArray, FrameError> encodeFrame(const QJsonObject& object, qsizetype limit)
{
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return FrameBuilder(text.size()).raw(text).finish(limit);
}

// Walks back from the end and returns a view into the caller's bytes. With "a\nbb\n" and room 4,
// "bb\n" costs 4 because its line break is escaped to two bytes; "a\n" would bring the total to 7,
// so only "bb\n" is returned.
QByteArrayView lastWholeLines(QByteArrayView utf8, qint64 count, qsizetype room)
{
    qsizetype from = utf8.size();
    qsizetype used = 0;
    for (; from > 0 && count > 0; --count) {
        // The line that ends at `from`, with its line break.
        qsizetype start = from - 1;
        while (start > 0 && utf8[start - 1] != '\n')
            --start;
        used += FrameBuilder::escapedSize(utf8.sliced(start, from - start));
        if (used > room)
            break;
        from = start;
    }
    return utf8.sliced(from);
}

void fitLastLines(QJsonObject& object, QLatin1StringView key, qsizetype limit)
{
    if (encodeFrame(object, limit))
        return;
    const QByteArray lines = object.value(key).toString().toUtf8();
    // Emptied first, so that the size measured below already includes the key and the two quotes.
    // If that alone is over the limit, the room is negative and the string stays empty.
    object.insert(key, QString());
    // The frame's text without the string's escaped bytes; the encoder writes each character as the builder counts
    // it, or shorter.
    const qsizetype room = limit - QJsonDocument(object).toJson(QJsonDocument::Compact).size();
    object.insert(key, QString::fromUtf8(lastWholeLines(lines, std::numeric_limits<qint64>::max(), room)));
}

FrameBuilder::FrameBuilder(qsizetype expectedTextSize)
    : m_frame(headerSize, '\0')
{
    m_frame.reserve(headerSize + expectedTextSize);
}

// The bytes go in unescaped and unchecked, so the caller supplies valid JSON, punctuation
// included.
FrameBuilder& FrameBuilder::raw(QByteArrayView json)
{
    m_frame.append(json);
    return *this;
}

qsizetype FrameBuilder::escapedSize(QByteArrayView utf8)
{
    qsizetype size = 0;
    for (const char byte : utf8) {
        if (!escaped(static_cast<unsigned char>(byte)))
            size += 1;
        else if (shortEscape(static_cast<unsigned char>(byte)))
            size += 2;
        else
            size += 6;
    }
    return size;
}

FrameBuilder& FrameBuilder::string(QByteArrayView utf8)
{
    static constexpr char hex[] = "0123456789abcdef";
    // Room for the escapes too, so that the text is written once.
    m_frame.reserve(m_frame.size() + escapedSize(utf8) + 2);
    m_frame.append('"');
    // Start of the run of plain bytes not yet copied; a run is appended whole when an escape or
    // the end is reached.
    qsizetype plainFrom = 0;
    for (qsizetype at = 0; at < utf8.size(); ++at) {
        const auto byte = static_cast<unsigned char>(utf8[at]);
        if (!escaped(byte))
            continue;
        m_frame.append(utf8.sliced(plainFrom, at - plainFrom));
        plainFrom = at + 1;
        switch (byte) {
        case '"':
            m_frame.append("\\\"");
            break;
        case '\\':
            m_frame.append("\\\\");
            break;
        case '\n':
            m_frame.append("\\n");
            break;
        case '\r':
            m_frame.append("\\r");
            break;
        case '\t':
            m_frame.append("\\t");
            break;
        default:
            m_frame.append("\\u00").append(hex[byte >> 4]).append(hex[byte & 0xf]);
        }
    }
    m_frame.append(utf8.sliced(plainFrom));
    m_frame.append('"');
    return *this;
}

// On success the buffer is moved out, which uses the builder up. A text of 258 bytes gets the
// header 0, 0, 1, 2.
std::expected<QByteArray, FrameError> FrameBuilder::finish(qsizetype limit)
{
    const qsizetype textSize = m_frame.size() - headerSize;
    if (textSize > limit)
        return std::unexpected(FrameError { FrameError::Code::tooLarge });
    const auto length = static_cast<quint32>(textSize);
    m_frame[0] = static_cast<char>((length >> 24) & 0xff);
    m_frame[1] = static_cast<char>((length >> 16) & 0xff);
    m_frame[2] = static_cast<char>((length >> 8) & 0xff);
    m_frame[3] = static_cast<char>(length & 0xff);
    return std::move(m_frame);
}

FrameReader::FrameReader(qsizetype limit)
    : m_limit(limit)
{
}

void FrameReader::append(const QByteArray& bytes)
{
    if (!m_error)
        m_buffer.append(bytes);
}

// An empty optional means that more bytes are needed. One append() can complete several frames, so
// call this until it returns that or an error.
std::expected<std::optional<QJsonObject>, FrameError> FrameReader::next()
{
    if (m_error)
        return std::unexpected(*m_error);
    if (m_buffer.size() < headerSize)
        return std::nullopt;
    // Unsigned, so that a byte from 0x80 up is not sign-extended when widened.
    const auto* header = reinterpret_cast<const unsigned char*>(m_buffer.constData());
    const quint32 length
        = (quint32(header[0]) << 24) | (quint32(header[1]) << 16) | (quint32(header[2]) << 8) | quint32(header[3]);
    // Checked before waiting for the body, so an oversized announcement never makes us buffer it.
    if (length > static_cast<quint64>(m_limit)) {
        m_error = FrameError { FrameError::Code::tooLarge };
        m_buffer.clear();
        return std::unexpected(*m_error);
    }
    if (m_buffer.size() - headerSize < static_cast<qsizetype>(length))
        return std::nullopt;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(m_buffer.mid(headerSize, length), &parseError);
    m_buffer.remove(0, headerSize + length);
    // A length of zero ends here too, since empty text is not a JSON document.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        m_error = FrameError { FrameError::Code::malformed };
        m_buffer.clear();
        return std::unexpected(*m_error);
    }
    return document.object();
}

} // namespace zarvo
