#include "ZarvoHelper/Core/HelperSettings.h"

#include "ZarvoFoundation/InstallLayout.h"
#include "ZarvoFoundation/SystemSettings.h"
#include "ZarvoHelperProtocol/HelperProtocol.h"
#include "ZarvoRootService/ServiceSettings.h"
#include "ZarvoTunnelKit/TunnelServiceProtocol.h"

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
        { "socket", QLatin1String(defaultHelperSocketPath), "the Unix socket the helper listens on" },
        { "trusted-signer-key", {}, "the PEM public key whose signatures admit programs to the socket" },
        { "user-data-root-base", {}, "a folder holding every user's data root, instead of their homes" },
        { "application-path", InstallLayout::clientProgram(prefix),
            "the installed client; when it is gone the helper removes itself" },
        { "job-definition", prefix + QStringLiteral("/lib/systemd/system/") + unitName,
            "the helper's own systemd unit, removed with it" },
        { "agent-folder", QStringLiteral("/var/ossec"), "the endpoint agent's installation folder" },
        { "agent-unit-file", QStringLiteral("/lib/systemd/system/wazuh-agent.service"),
            "the endpoint agent's systemd unit" },
        { "systemctl", QStringLiteral("/usr/bin/systemctl"), "the systemctl program" },
        { "systemd-run", QStringLiteral("/usr/bin/systemd-run"), "the systemd-run program" },
        { "dpkg", QStringLiteral("/usr/bin/dpkg"), "the dpkg program" },
        { "dpkg-deb", QStringLiteral("/usr/bin/dpkg-deb"), "the dpkg-deb program" },
        { "ip", QStringLiteral("/usr/sbin/ip"), "the ip program" },
        { "resolvectl", QStringLiteral("/usr/bin/resolvectl"), "the resolvectl program" },
        { "gpgv", QStringLiteral("/usr/bin/gpgv"), "the gpgv program that checks the endpoint agent's package" },
        { "state-folder", QStringLiteral("/run/zarvo-helper"),
            "root's own folder for staged packages and filtered profiles" },
        { "package-root", {}, "install packages below this folder (dpkg --root) instead of /" },
        { "product-package", QStringLiteral("zarvo-client"), "the name of the client's own package" },
        { "openvpn-programs", QStringLiteral("/usr/sbin/openvpn"),
            "the only openvpn programs the helper runs, separated by colons" },
        { "tunnel-runtime-folder", QStringLiteral("/run/zarvo-tunnel"), "the tunnel service's runtime folder" },
        // None ships with the product: the machine's administrator names it.
        { "agent-keyring", SystemSettings::read(SystemSettings::path()).value_or(SystemSettings {}).agentKeyring,
            "the agent vendor's keyring that signs the endpoint agent's packages" },
        { "second-length-ms", QStringLiteral("1000"),
            "the length of the helper's second in milliseconds, shortened by tests" },
        { "agent-marker", QStringLiteral("/var/lib/zarvo-helper/agent-installed-by-zarvo"),
            "the file that marks an endpoint agent this client installed" },
        { "tunnel-socket-unit", QLatin1String(TunnelServiceProtocol::socketUnit),
            "the tunnel service's socket unit, which the helper switches on and off" },
        { "user-log-folder", QStringLiteral("/var/lib/zarvo-helper"),
            "root's own folder for the log of the openvpn the helper runs for each user, one folder per user" },
        { "drive-package", QStringLiteral("zarvo-client-drive"),
            "the name of the drive window's package, removed with the client's" },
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
        values->at(17).split(QLatin1Char(':'), Qt::SkipEmptyParts), values->at(18), values->at(19), values->at(21),
        values->at(22), values->at(23), values->at(24) };
    if (settings.trustedSignerKey.isEmpty())
        return std::unexpected(ServiceSettingsError { ServiceSettingsError::Code::noTrustedSignerKey, {} });
    bool validLength = false;
    settings.secondLengthMs = values->at(20).toInt(&validLength);
    if (!validLength || settings.secondLengthMs < 1)
        return std::unexpected(ServiceSettingsError { ServiceSettingsError::Code::invalidSecondLength, {} });
    return settings;
}

} // namespace zarvo
