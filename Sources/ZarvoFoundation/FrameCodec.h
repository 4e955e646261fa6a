#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QString>

#include <expected>
#include <limits>
#include <optional>

// The framing of the local root services: a 4-byte big-endian length, then that many bytes of one
// JSON object. Anything else breaks the stream, and the side that sees it closes the connection.
namespace zarvo {

inline constexpr qsizetype maxFrameSize = 1024 * 1024;

// Why a frame was not encoded or read.
struct FrameError
{
    enum class Code {
        tooLarge,
        malformed,
    };

    Code code;

    QString description() const;
    bool operator==(const FrameError&) const = default;
};

// The frame of one object; tooLarge when its JSON text exceeds the limit.
std::expected<QByteArray, FrameError> encodeFrame(const QJsonObject& object, qsizetype limit = maxFrameSize);

// The last `count` lines of `utf8`, or as many of the last as fit `room` bytes once escaped in a JSON string, each
// whole with its line break: a line break that ends the text ends its last line and starts none.
QByteArrayView lastWholeLines(QByteArrayView utf8, qint64 count = std::numeric_limits<qint64>::max(),
    qsizetype room = std::numeric_limits<qsizetype>::max());

// Cuts the string under `key` to its longest tail of whole lines with which the object's frame fits the limit once
// escaped (a log's tail in a reply): the frame is then never too large for the lines' sake.
void fitLastLines(QJsonObject& object, QLatin1StringView key, qsizetype limit = maxFrameSize);

// Writes a frame's JSON text straight into the frame, for a frame whose text is too large to be built twice (a
// log's tail): the text is appended behind the header's room, which finish() fills in.
class FrameBuilder final
{
public:
    // Room for that much text, so that appending it never moves the bytes.
    explicit FrameBuilder(qsizetype expectedTextSize);

    // Appends JSON text as it is.
    FrameBuilder& raw(QByteArrayView json);
    // Appends the JSON string of `utf8`, which must be valid UTF-8: quoted, with quotes, backslashes and control
    // characters escaped.
    FrameBuilder& string(QByteArrayView utf8);
    // The size of what string() writes for `utf8` between the quotes, which adds up over the pieces of a text.
    static qsizetype escapedSize(QByteArrayView utf8);
    // The frame, taken out of the builder; tooLarge when its text exceeds the limit.
    std::expected<QByteArray, FrameError> finish(qsizetype limit = maxFrameSize);

private:
    QByteArray m_frame;
};

// Collects the bytes of a stream and hands out whole frames. After an error it stays broken.
class FrameReader final
{
public:
    explicit FrameReader(qsizetype limit = maxFrameSize);

    void append(const QByteArray& bytes);
    // The next whole frame, or empty when more bytes are needed.
    std::expected<std::optional<QJsonObject>, FrameError> next();
    // Bytes received but not yet handed out.
    qsizetype pending() const { return m_buffer.size(); }

private:
    qsizetype m_limit;
    QByteArray m_buffer;
    std::optional<FrameError> m_error;
};

} // namespace zarvo
