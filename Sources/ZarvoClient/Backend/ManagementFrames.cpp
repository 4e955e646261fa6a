#include "ManagementFrames.h"

namespace zarvo::ManagementFrames {

QByteArray handshakeMessage(const QString& deviceID, qint64 timestamp)
{
    return deviceID.toUtf8() + '|' + QByteArray::number(timestamp);
}

OrderedJson handshake(qint64 timestamp, const QByteArray& signature)
{
    const QByteArray base64url = signature.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return OrderedJson::object({{QStringLiteral("timestamp"), timestamp},
                                {QStringLiteral("signature"), QString::fromLatin1(base64url)}});
}

OrderedJson heartbeat()
{
    return OrderedJson::object({{QStringLiteral("type"), "heartbeat"}});
}

OrderedJson hostReport(const QString& hostName)
{
    return OrderedJson::object(
        {{QStringLiteral("type"), "host_report"}, {QStringLiteral("hostname"), hostName}, {QStringLiteral("os"), "macos"}});
}

OrderedJson assistantPolicyRequest()
{
    return OrderedJson::object({{QStringLiteral("type"), "ossia_policy_request"}});
}

} // namespace zarvo::ManagementFrames
