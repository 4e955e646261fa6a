#include "ZarvoClient/Backend/Transfer/TransferRelayStart.h"

#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/Backend/Transfer/QKDSettings.h"
#include "ZarvoClient/Backend/Transfer/QKDTransport.h"
#include "ZarvoClient/Backend/Transfer/TransportID.h"
#include "ZarvoClient/Backend/Transfer/TunnelAddresses.h"
#include "ZarvoClient/Core/Log.h"

namespace zarvo::TransferRelayStart {

namespace {

std::optional<QString> tunnelAddress(TunnelAddresses& addresses, const VPNSessionReader& session)
{
    std::optional<QString> address = addresses.tunnelIPv4(session().interfaceName);
    if (!address || address->isEmpty())
        address = addresses.anyTunnelIPv4();
    if (!address || address->isEmpty())
        return std::nullopt;
    return address;
}

void look(QKDTransport& transport, TunnelAddresses& addresses, const VPNSessionReader& session,
    const AccountRecord& account, int attempt, std::chrono::milliseconds interval)
{
    if (const std::optional<QString> address = tunnelAddress(addresses, session)) {
        const QKDSettings settings = QKDSettings::loadStored();
        const QString url = relayURI(*address, account.deviceID, settings.enabled, settings.endpoint, account.email);
        transport.start(account.deviceID, url, settings.enabled, *address);
        return;
    }
    if (attempt + 1 >= attempts) {
        Log::error(QStringLiteral("Transfer relay not started: no tunnel address after 10s"));
        return;
    }
    transport.postAfter(interval, [&transport, &addresses, session, account, attempt, interval] {
        look(transport, addresses, session, account, attempt + 1, interval);
    });
}

} // namespace

void begin(
    QKDTransport& transport, TunnelAddresses& addresses, VPNSessionReader session, std::chrono::milliseconds interval)
{
    const std::optional<AccountRecord> account = Accounts::active();
    if (!account)
        return;
    transport.post([&transport, &addresses, session = std::move(session), account = *account, interval] {
        look(transport, addresses, session, account, 0, interval);
    });
}

} // namespace zarvo::TransferRelayStart
