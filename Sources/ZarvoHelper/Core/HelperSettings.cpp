#include "ZarvoHelper/Core/HelperSettings.h"

#include "ZarvoFoundation/InstallLayout.h"
#include "ZarvoFoundation/SystemSettings.h"
#include "ZarvoHelperProtocol/HelperProtocol.h"
#include "ZarvoRootService/ServiceSettings.h"

namespace zarvo {

namespace {

// The installed layout around this program, whatever prefix it was installed to.
QString helperPrefix()
{
    return InstallLayout::prefixOf(InstallLayout::currentProgramDirectory());
}

} // namespace

std::vector<ServiceSettingOption> HelperSettings::options()
{
    const QString prefix = helperPrefix();
    const QString unitName = QLatin1String(helperMachServiceName) + QStringLiteral(".service");
    return {
        { "socket", QLatin1String(defaultHelperSocketPath) },
        { "trusted-signer-key", {} },
        { "user-data-root-base", {} },
        { "application-path", prefix + QStringLiteral("/bin/ZarvoClient") },
        { "job-definition", prefix + QStringLiteral("/lib/systemd/system/") + unitName },
        { "agent-folder", QStringLiteral("/var/ossec") },
        { "agent-unit-file", QStringLiteral("/lib/systemd/system/wazuh-agent.service") },
        { "systemctl", QStringLiteral("/usr/bin/systemctl") },
        { "systemd-run", QStringLiteral("/usr/bin/systemd-run") },
        { "dpkg", QStringLiteral("/usr/bin/dpkg") },
        { "dpkg-deb", QStringLiteral("/usr/bin/dpkg-deb") },
        { "ip", QStringLiteral("/usr/sbin/ip") },
        { "resolvectl", QStringLiteral("/usr/bin/resolvectl") },
        { "gpgv", QStringLiteral("/usr/bin/gpgv") },
        { "state-folder", QStringLiteral("/run/zarvo-helper") },
        { "package-root", {} },
        { "product-package", QStringLiteral("zarvo-client") },
        { "openvpn-programs", QStringLiteral("/usr/sbin/openvpn") },
        { "tunnel-runtime-folder", QStringLiteral("/run/zarvo-tunnel") },
        // None ships with the product: the machine's administrator names it.
        { "agent-keyring", SystemSettings::read(SystemSettings::path()).value_or(SystemSettings {}).agentKeyring },
        { "second-length-ms", QStringLiteral("1000") },
        { "agent-marker", QStringLiteral("/var/lib/zarvo-helper/agent-installed-by-zarvo") },
    };
}

std::expected<HelperSettings, ServiceSettingsError> HelperSettings::fromArguments(const QStringList& arguments)
{
    const auto values = readServiceSettings(
        arguments, InstallLayout::productConfigDirectory(helperPrefix()) + QStringLiteral("/helper.json"), options());
    if (!values)
        return std::unexpected(values.error());
    HelperSettings settings { values->at(0), values->at(1), values->at(2), values->at(3), values->at(4), values->at(5),
        values->at(6), values->at(7), values->at(8), values->at(9), values->at(10), values->at(11), values->at(12),
        values->at(13), values->at(14), values->at(15), values->at(16),
        values->at(17).split(QLatin1Char(':'), Qt::SkipEmptyParts), values->at(18), values->at(19), values->at(21) };
    if (settings.trustedSignerKey.isEmpty())
        return std::unexpected(ServiceSettingsError { ServiceSettingsError::Code::noTrustedSignerKey, {} });
    bool validLength = false;
    settings.secondLengthMs = values->at(20).toInt(&validLength);
    if (!validLength || settings.secondLengthMs < 1)
        return std::unexpected(ServiceSettingsError { ServiceSettingsError::Code::invalidSecondLength, {} });
    return settings;
}

} // namespace zarvo
