/*
 * Produces a multipart/form-data upload as one seekable stream. The text before the file comes
 * from head, the text after it from tail, and Body joins them around the open file. The same
 * boundary must go into head and tail, or the receiver cannot find the end of the file part.
 */
#include "ZarvoClient/Backend/Transfer/UploadForm.h"

#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace zarvo::UploadForm {

namespace {

const QByteArray crlf = QByteArrayLiteral("\r\n");

// One complete text part: delimiter line, header, empty line, value and the line break that
// precedes the next delimiter.
QByteArray field(const QString& boundary, const char* name, const QString& value)
{
    return "--" + boundary.toUtf8() + crlf + "Content-Disposition: form-data; name=\"" + name + "\"" + crlf + crlf
        + value.toUtf8() + crlf;
}

} // namespace

QString newBoundary()
{
    return QStringLiteral("zarvo-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// 1700000000 becomes "1700000000.0" and 0.5 stays "0.5"; fixed format rules out an exponent.
QString timeText(double secondsSince1970)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, secondsSince1970, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

QString fileNameParameter(const QString& filePath)
{
    // A path ending in a"b.txt gives a%22b.txt.
    QString name = QFileInfo(filePath).fileName().normalized(QString::NormalizationForm_C);
    name.replace(QLatin1Char('"'), QStringLiteral("%22"));
    name.replace(QLatin1Char('\r'), QStringLiteral("%0D"));
    name.replace(QLatin1Char('\n'), QStringLiteral("%0A"));
    return name;
}

// Ends with the empty line that closes the file part's headers, so the file's first byte must
// follow directly.
QByteArray head(const QString& boundary, const QString& uuid, const QString& time, const DriveUploadFields& fields,
    qint64 fileSize, const QString& fileNameParameter)
{
    return field(boundary, "uuid", uuid) + field(boundary, "time", time)
        + field(boundary, "sender_username", fields.senderUsername) + field(boundary, "sender_ip", fields.senderIP)
        + field(boundary, "receiver_users", fields.receiverUsers)
        + field(boundary, "receiver_group", fields.receiverGroup)
        + field(boundary, "file_size", QString::number(fileSize)) + "--" + boundary.toUtf8() + crlf
        + "Content-Disposition: form-data; name=\"file\"; filename=\"" + fileNameParameter.toUtf8() + "\"" + crlf
        + "Content-Type: application/octet-stream" + crlf + crlf;
}

QByteArray tail(const QString& boundary)
{
    return crlf + "--" + boundary.toUtf8() + "--" + crlf;
}

Body::Body(QByteArray head, std::unique_ptr<QFile> file, qint64 fileSize, QByteArray tail)
    : m_head(std::move(head))
    , m_file(std::move(file))
    , m_fileSize(fileSize)
    , m_tail(std::move(tail))
{
}

// With a head of 300 bytes, a file of 1000 and a tail of 30 this is 1330, fixed from construction
// even if the file changes on disk.
qint64 Body::size() const
{
    return m_head.size() + m_fileSize + m_tail.size();
}

bool Body::seek(qint64 position)
{
    if (position < 0 || position > size())
        return false;
    // The base class must be told as well, so that its own position and read buffer match the new
    // offset.
    QIODevice::seek(position);
    m_offset = position;
    return true;
}

bool Body::atEnd() const
{
    return m_offset >= size();
}

// Fills the buffer across the borders of the three sections. With a head of 300 bytes, a read of
// 400 from offset 0 takes 300 from the head and 100 from the file; the next read continues at
// offset 400, which is byte 100 of the file.
qint64 Body::readData(char* data, qint64 maxSize)
{
    const qint64 fileEnd = m_head.size() + m_fileSize;
    qint64 copied = 0;
    while (copied < maxSize && m_offset < size()) {
        qint64 count = 0;
        if (m_offset < m_head.size()) {
            count = std::min(maxSize - copied, m_head.size() - m_offset);
            std::memcpy(data + copied, m_head.constData() + m_offset, size_t(count));
        } else if (m_offset < fileEnd) {
            const qint64 inFile = m_offset - m_head.size();
            // Seeks only when the file's position differs, so straight reading costs no extra
            // seeks.
            if (m_file->pos() != inFile && !m_file->seek(inFile))
                return copied > 0 ? copied : -1;
            count = m_file->read(data + copied, std::min(maxSize - copied, m_fileSize - inFile));
            // If the file ends early, bytes already gathered are delivered first and the next call
            // reports the error, as the offset has not moved past the gap.
            if (count <= 0)
                return copied > 0 ? copied : -1;
        } else {
            count = std::min(maxSize - copied, size() - m_offset);
            std::memcpy(data + copied, m_tail.constData() + (m_offset - fileEnd), size_t(count));
        }
        copied += count;
        m_offset += count;
    }
    return copied;
}

} // namespace zarvo::UploadForm
