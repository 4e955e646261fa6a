/*
 * Builds the client's own frames as plain values, with no state and no sending. The handshake
 * takes two calls: the bytes from handshakeMessage() are signed by the caller, and handshake()
 * then wraps that signature with the same timestamp.
 */
#include "ZarvoClient/Backend/Management/ManagementFrames.h"

#include "ZarvoClient/Core/AppConstants.h"
#include "ZarvoClient/Core/SecurityFinding.h"

namespace zarvo::ManagementFrames {

QByteArray handshakeMessage(const QString& deviceID, qint64 timestamp)
{
    // Device "d1" at 1700000000 gives "d1|1700000000". The signed timestamp must be the one sent
    // in the frame, or the signature covers other bytes than the frame claims.
    return deviceID.toUtf8() + '|' + QByteArray::number(timestamp);
}

OrderedJson handshake(qint64 timestamp, const QByteArray& signature)
{
    // The URL alphabet uses "-" and "_" for "+" and "/", and the "=" padding is left off.
    const QByteArray base64url = signature.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return OrderedJson::object({ { QStringLiteral("timestamp"), timestamp },
        { QStringLiteral("signature"), QString::fromLatin1(base64url) } });
}

OrderedJson heartbeat()
{
    return OrderedJson::object({ { QStringLiteral("type"), "heartbeat" } });
}

OrderedJson hostReport(const QString& hostName)
{
    return OrderedJson::object({ { QStringLiteral("type"), "host_report" }, { QStringLiteral("hostname"), hostName },
        { QStringLiteral("os"), "macos" } });
}

OrderedJson assistantPolicyRequest()
{
    return OrderedJson::object({ { QStringLiteral("type"), "ossia_policy_request" } });
}

OrderedJson criticalAlert(const SecurityFinding& finding)
{
    OrderedJson alert = OrderedJson::object({
        { QStringLiteral("type"), "edr_critical_alert" },
        { QStringLiteral("id"), finding.id },
        { QStringLiteral("engine"), finding.engine.toUpper() },
        { QStringLiteral("action"), finding.action },
        { QStringLiteral("desc"), finding.desc },
        { QStringLiteral("detail"), finding.rule },
        { QStringLiteral("stopped"), finding.action == QStringLiteral("killed") },
    });
    // Optional members are left out instead of being sent empty. The path goes out under two
    // names, "filePath" and "exePath".
    if (!finding.filePath.isEmpty())
        alert.insert(QStringLiteral("filePath"), finding.filePath);
    if (!finding.fileName.isEmpty())
        alert.insert(QStringLiteral("process"), finding.fileName);
    if (!finding.filePath.isEmpty())
        alert.insert(QStringLiteral("exePath"), finding.filePath);
    if (finding.pid)
        alert.insert(QStringLiteral("pid"), qint64(*finding.pid));
    return alert;
}

} // namespace zarvo::ManagementFrames
