#pragma once

#include "ZarvoFoundation/OrderedJson.h"

#include <QByteArray>

namespace zarvo {
struct SecurityFinding;
} // namespace zarvo

// The frames the client sends on the management socket on its own. Each carries exactly its listed members.
namespace zarvo::ManagementFrames {

// "<device id>|<timestamp>": the bytes the first frame's signature covers.
QByteArray handshakeMessage(const QString& deviceID, qint64 timestamp);
// The signed first frame: "timestamp" and the Base64url "signature", no "type".
OrderedJson handshake(qint64 timestamp, const QByteArray& signature);
OrderedJson heartbeat();
OrderedJson hostReport(const QString& hostName);
OrderedJson assistantPolicyRequest();
// A critical detection; "filePath", "process", "exePath" and "pid" only when the finding has them.
OrderedJson criticalAlert(const SecurityFinding& finding);

} // namespace zarvo::ManagementFrames
