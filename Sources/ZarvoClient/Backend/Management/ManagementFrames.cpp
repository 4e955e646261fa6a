#include "ZarvoClient/Backend/Management/ManagementFrames.h"

#include "ZarvoClient/Core/AppConstants.h"
#include "ZarvoClient/Security/Policy/CompanyPolicyStatus.h"
#include "ZarvoClient/Core/SecurityFinding.h"

namespace zarvo::ManagementFrames {

QByteArray handshakeMessage(const QString& deviceID, qint64 timestamp)
{
    return deviceID.toUtf8() + '|' + QByteArray::number(timestamp);
}

OrderedJson handshake(qint64 timestamp, const QByteArray& signature)
{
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

OrderedJson companyPolicyState(const CompanyPolicyStatus& status, bool monitorRunning)
{
    // QMap walks its keys in ascending order.
    OrderedJson rules = OrderedJson::array();
    for (auto rule = status.rules.cbegin(); rule != status.rules.cend(); ++rule)
        rules.append(
            OrderedJson::object({ { QStringLiteral("id"), rule.key() }, { QStringLiteral("state"), rule.value() } }));
    return OrderedJson::object({
        { QStringLiteral("type"), "company_policy_state" },
        { QStringLiteral("platform"), "macos" },
        { QStringLiteral("managed"), status.managed },
        { QStringLiteral("version"), status.version >= 1 ? OrderedJson(status.version) : OrderedJson() },
        { QStringLiteral("rules"), rules },
        { QStringLiteral("allowlistCount"), status.allowlistCount },
        { QStringLiteral("blockingActive"), false },
        { QStringLiteral("kernelActive"), false },
        { QStringLiteral("reactiveContainment"), monitorRunning },
        { QStringLiteral("agent_version"), AppConstants::appVersion() },
    });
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
