#include "ZarvoTunnel/TunnelServiceSettings.h"

#include "ZarvoRootService/ServiceSettings.h"
#include "ZarvoTunnelKit/TunnelServiceProtocol.h"

namespace zarvo {

std::expected<TunnelServiceSettings, QString> TunnelServiceSettings::fromArguments(const QStringList& arguments)
{
    const auto values = readServiceSettings(arguments, QStringLiteral("/etc/zarvo-client/tunnel.json"),
        {
            { "socket", QLatin1String(TunnelServiceProtocol::defaultSocketPath) },
            { "trusted-signer-key", {} },
            { "user-data-root-base", {} },
            { "state-directory", QStringLiteral("/var/lib/zarvo-tunnel") },
            { "runtime-directory", QStringLiteral("/run/zarvo-tunnel") },
            { "openvpn", QStringLiteral("/usr/sbin/openvpn") },
            { "openssl-modules", QStringLiteral(ZARVO_OPENSSL_MODULES_DIR) },
        });
    if (!values)
        return std::unexpected(values.error());
    const TunnelServiceSettings settings { values->at(0), values->at(1), values->at(2), values->at(3), values->at(4),
        values->at(5), values->at(6) };
    if (settings.trustedSignerKey.isEmpty())
        return std::unexpected(QStringLiteral("no trusted signer key is configured (trusted_signer_key)"));
    return settings;
}

} // namespace zarvo
