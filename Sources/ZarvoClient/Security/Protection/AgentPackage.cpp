#include "ZarvoClient/Security/Protection/AgentPackage.h"

#include "ZarvoClient/Core/Preferences.h"

#include <QHash>

#include <sys/utsname.h>

namespace zarvo::AgentPackage {

namespace {

const QString defaultHost = QStringLiteral("packages.wazuh.com");
const QString poolPath = QStringLiteral("/4.x/apt/pool/main/w/wazuh-agent/");

} // namespace

QString debianArchitecture(const QString& machine)
{
    static const QHash<QString, QString> architectures {
        { QStringLiteral("x86_64"), QStringLiteral("amd64") },
        { QStringLiteral("amd64"), QStringLiteral("amd64") },
        { QStringLiteral("aarch64"), QStringLiteral("arm64") },
        { QStringLiteral("arm64"), QStringLiteral("arm64") },
    };
    return architectures.value(machine);
}

QString fileName(const QString& architecture)
{
    static const QHash<QString, QString> files {
        { QStringLiteral("amd64"), QStringLiteral("wazuh-agent_4.14.5-1_amd64.deb") },
        { QStringLiteral("arm64"), QStringLiteral("wazuh-agent_4.14.5-1_arm64.deb") },
    };
    return files.value(architecture);
}

QUrl url()
{
    struct utsname system
    {
    };
    if (::uname(&system) != 0)
        return {};
    const QString file = fileName(debianArchitecture(QString::fromLatin1(system.machine)));
    const QString configured = Preferences::value(hostSetting).toString().trimmed();
    const QString host = configured.isEmpty() ? defaultHost : configured;
    if (file.isEmpty() || host.contains(u'/') || host.contains(u'@'))
        return {};
    const QUrl address(QStringLiteral("https://") + host + poolPath + file, QUrl::StrictMode);
    return address.isValid() && !address.host().isEmpty() ? address : QUrl();
}

QUrl signatureURL(const QUrl& package)
{
    QUrl signature = package;
    signature.setPath(package.path() + QStringLiteral(".sig"));
    return signature;
}

} // namespace zarvo::AgentPackage
