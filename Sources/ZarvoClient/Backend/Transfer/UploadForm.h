#pragma once

#include "ZarvoClient/Backend/Transfer/DriveHTTPCalls.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>

#include <memory>

// The multipart form of one company-drive upload, written byte for byte and streamed: the file is read
// while the request goes out, so memory stays flat whatever its size.
namespace zarvo::UploadForm {

// "zarvo-" and a fresh upper-case UUID.
QString newBoundary();
// Seconds since 1970 in the shortest text that reads back to the same double, with ".0" on whole numbers.
QString timeText(double secondsSince1970);
// The last component of the path in composed form (NFC), with '"', CR and LF written as %22, %0D and %0A
// so that no name can end the parameter or add a header.
QString fileNameParameter(const QString& filePath);

// The seven fields before the file (uuid, time, sender_username, sender_ip, receiver_users, receiver_group,
// file_size) and the head of the file part.
QByteArray head(const QString& boundary, const QString& uuid, const QString& time, const DriveUploadFields& fields,
    qint64 fileSize, const QString& fileNameParameter);
// After the file's bytes: CR LF and the closing delimiter.
QByteArray tail(const QString& boundary);

// Head, the first `fileSize` bytes of the file, tail; a file that ends early fails the read. Seekable, so the
// request knows its length and can start over.
class Body final : public QIODevice
{
public:
    Body(QByteArray head, std::unique_ptr<QFile> file, qint64 fileSize, QByteArray tail);

    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 position) override;
    bool atEnd() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_head;
    std::unique_ptr<QFile> m_file;
    qint64 m_fileSize;
    QByteArray m_tail;
    qint64 m_offset = 0;
};

} // namespace zarvo::UploadForm
