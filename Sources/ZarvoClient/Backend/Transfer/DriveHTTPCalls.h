#pragma once

#include "ZarvoClient/Core/DriveHTTPError.h"
#include "ZarvoClient/Core/TransferPeer.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <expected>

namespace zarvo {

// The form fields of one company-drive upload besides the file.
struct DriveUploadFields
{
    QString senderUsername;
    QString senderIP;
    QString receiverUsers; // compact JSON
    QString receiverGroup; // compact JSON

    bool operator==(const DriveUploadFields&) const = default;
};

// The services inside the tunnel that the transfer uses (the in-tunnel services client answers). Both
// calls return at once; their futures finish on any thread.
class DriveHTTPCalls
{
public:
    virtual ~DriveHTTPCalls() = default;

    // The colleagues the in-tunnel services know.
    virtual QFuture<std::expected<QList<TransferPeer>, DriveHTTPError>> activeUsers() = 0;
    virtual QFuture<std::expected<QString, DriveHTTPError>> upload(
        const QString& filePath, const DriveUploadFields& fields)
        = 0;
};

} // namespace zarvo
