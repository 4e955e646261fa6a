#pragma once

#include "ZarvoClient/Backend/Transfer/DriveHTTPCalls.h"
#include "ZarvoClient/Core/TransferPeer.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Who may see a file put on the company drive, in the drive's own spelling.
namespace zarvo::DriveUpload {

// Trimmed of spaces and tabs; with "%" or "+" in it, "+" read as a space and percent escapes decoded
// (kept undecoded when they are malformed or not UTF-8); composed form (NFC).
QString driveForm(const QString& name);

// The uploader as the drive knows it.
struct Uploader
{
    QString deviceID; // of the active account, "" without one
    QString username; // profile name, else account e-mail, else login name
    std::optional<QString> tunnelIP;
};

// The recipients in order, then the uploader unless already listed under the same name; the groups as given.
DriveUploadFields fields(const QList<TransferPeer>& recipients, const QStringList& groups,
    const QList<TransferPeer>& driveUsers, const Uploader& uploader);

} // namespace zarvo::DriveUpload
