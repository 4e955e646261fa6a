#include "ZarvoClient/Security/Policy/ProtectionCatalog.h"

namespace zarvo::ProtectionCatalog {

const QList<ProtectionCategory>& categories()
{
    static const QList<ProtectionCategory> list = {
        { QStringLiteral("test-markers"), QStringLiteral("Test markers") },
        { QStringLiteral("password-stealing-tools"), QStringLiteral("Password-stealing tools") },
        { QStringLiteral("script-attacks"), QStringLiteral("Script-based attacks") },
        { QStringLiteral("office-documents"), QStringLiteral("Auto-executing Office macros") },
        { QStringLiteral("website-backdoors"), QStringLiteral("Website backdoors (webshells)") },
        { QStringLiteral("remote-control-toolkits"), QStringLiteral("Remote-control toolkits") },
        { QStringLiteral("disguised-droppers"), QStringLiteral("Disguised droppers") },
        { QStringLiteral("packed-programs"), QStringLiteral("Highly compressed programs") },
    };
    return list;
}

const QList<ProtectionCategory>& features()
{
    static const QList<ProtectionCategory> list = {
        { QStringLiteral("realtime-protection"), QStringLiteral("Real-time protection") },
        { QStringLiteral("ransomware-shield"), QStringLiteral("Ransomware pattern detection") },
        { QStringLiteral("process-behaviour"), QStringLiteral("Suspicious program behaviour") },
        { QStringLiteral("on-access-scan"), QStringLiteral("On-access scan") },
    };
    return list;
}

bool shippingDefault(const QString&)
{
    return false;
}

} // namespace zarvo::ProtectionCatalog
