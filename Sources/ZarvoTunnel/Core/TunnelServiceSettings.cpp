/*
 * Turns the command line and tunnel.json into one checked TunnelServiceSettings. options()
 * supplies the names, defaults and help texts, readServiceSettings() resolves them to a list of
 * values, and fromArguments() picks those values out by position. The first failure comes back as
 * the error, so a caller gets either complete settings or none.
 */
#include "ZarvoTunnel/Core/TunnelServiceSettings.h"

#include "ZarvoFoundation/InstallLayout.h"
#include "ZarvoRootService/ServiceSettings.h"
#include "ZarvoTunnel/Core/TunnelLivenessCheck.h"
#include "ZarvoTunnelKit/TunnelServiceProtocol.h"

namespace zarvo {

namespace {

QString tunnelServicePrefix()
{
    return InstallLayout::prefixOf(InstallLayout::currentProgramDirectory());
}

} // namespace

std::vector<ServiceSettingOption> TunnelServiceSettings::options()
{
    const QString prefix = tunnelServicePrefix();
    // The order is a contract: fromArguments() reads socket at index 0 through liveness-check-ms
    // at 7. An entry inserted in the middle would shift later values into the wrong fields, and
    // since they are all strings the compiler would not notice.
    return {
        { "socket", QLatin1String(TunnelServiceProtocol::defaultSocketPath),
            "the Unix socket the tunnel service listens on" },
        { "trusted-signer-key", {}, "the PEM public key whose signatures admit programs to the socket" },
        { "user-data-root-base", {}, "a folder holding every user's data root, instead of their homes" },
        { "state-directory", QStringLiteral("/var/lib/zarvo-tunnel"), "the folder for the saved tunnel configuration" },
        { "runtime-directory", QStringLiteral("/run/zarvo-tunnel"), "the folder for the running tunnel's files" },
        { "openvpn", QStringLiteral("/usr/sbin/openvpn"), "the openvpn program that runs the tunnel" },
        { "openssl-modules", InstallLayout::opensslModulesDirectory(prefix),
            "the folder of the OpenSSL provider that adds the post-quantum key exchanges" },
        { "liveness-check-ms", QString::number(std::chrono::milliseconds(TunnelLivenessCheck::defaultWindow).count()),
            "how long, after a socket error or a network change, an up tunnel waits for its server's authenticated "
            "traffic before it reconnects" },
    };
}

std::expected<TunnelServiceSettings, ServiceSettingsError> TunnelServiceSettings::fromArguments(
    const QStringList& arguments)
{
    const auto values = readServiceSettings(arguments,
        InstallLayout::productConfigDirectory(tunnelServicePrefix()) + QStringLiteral("/tunnel.json"), options());
    if (!values)
        return std::unexpected(values.error());
    // Filled in the struct's member order; livenessWindow, the eighth member, stays zero until it
    // is parsed below.
    TunnelServiceSettings settings { values->at(0), values->at(1), values->at(2), values->at(3), values->at(4),
        values->at(5), values->at(6) };
    if (settings.trustedSignerKey.isEmpty())
        return std::unexpected(ServiceSettingsError { ServiceSettingsError::Code::noTrustedSignerKey, {} });
    bool validWindow = false;
    // toInt() clears the flag for text that is not a whole number, so "2s" is refused by the flag
    // and "0" or "-5" by the range test, while "250" gives 250 ms.
    settings.livenessWindow = std::chrono::milliseconds(values->at(7).toInt(&validWindow));
    if (!validWindow || settings.livenessWindow.count() < 1)
        return std::unexpected(ServiceSettingsError { ServiceSettingsError::Code::invalidLivenessCheck, {} });
    return settings;
}

} // namespace zarvo
