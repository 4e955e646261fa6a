#include "ZarvoHelper/HelperSettings.h"

#include "ZarvoHelperProtocol/HelperProtocol.h"
#include "ZarvoRootService/ServiceSettings.h"

namespace zarvo {

std::expected<HelperSettings, QString> HelperSettings::fromArguments(const QStringList& arguments)
{
    const QString prefix = QStringLiteral(ZARVO_INSTALL_PREFIX);
    const QString unitName = QLatin1String(helperMachServiceName) + QStringLiteral(".service");
    const auto values = readServiceSettings(arguments, QStringLiteral(ZARVO_HELPER_CONFIG),
        {
            { "socket", QLatin1String(defaultHelperSocketPath) },
            { "trusted-signer-key", {} },
            { "user-data-root-base", {} },
            { "application-path", prefix + QStringLiteral("/bin/ZarvoClient") },
            { "job-definition", prefix + QStringLiteral("/lib/systemd/system/") + unitName },
            { "agent-folder", QStringLiteral("/var/ossec") },
            { "agent-unit-file", QStringLiteral("/lib/systemd/system/wazuh-agent.service") },
        });
    if (!values)
        return std::unexpected(values.error());
    const HelperSettings settings { values->at(0), values->at(1), values->at(2), values->at(3), values->at(4),
        values->at(5), values->at(6) };
    if (settings.trustedSignerKey.isEmpty())
        return std::unexpected(QStringLiteral("no trusted signer key is configured (trusted_signer_key)"));
    return settings;
}

} // namespace zarvo
