#pragma once

#include "ZarvoHelper/Core/HelperSettings.h"
#include "ZarvoHelperProtocol/Refusal.h"

#include <QList>
#include <QStringList>

#include <expected>
#include <optional>
#include <sys/types.h>

namespace zarvo {

class OpenVPNSupervisor;

// Puts the network back in order after a VPN session, whatever state it was left in: the supervised
// openvpn is stopped, the product's other openvpn processes are ended, and the DNS and leftover routes of
// their tun devices are removed. Nothing of another program is touched.
namespace NetworkReset {

struct ProductOpenVPN
{
    pid_t pid = 0;
    quint64 startTime = 0;
    QStringList devices;
};

// Processes whose executable is an allowed openvpn and whose "--config" lies in the helper's state folder
// or the tunnel service's runtime folder.
QList<ProductOpenVPN> productOpenVPNProcesses(const HelperSettings& settings);

// Whether an openvpn with this command line was started for the product.
bool hasProductConfig(const QStringList& commandLine, const HelperSettings& settings);

// The four steps, in order. `onlyOwner` is the caller of a reset allowed only their own tunnel (none: anyone's).
// Who owns each openvpn is judged when it is about to be stopped: when one is another user's, or the tunnel
// service's (whose user the helper cannot tell), nothing is touched and the reset is refused (notAuthorized).
std::expected<void, Refusal> run(
    const HelperSettings& settings, OpenVPNSupervisor& supervisor, std::optional<uid_t> onlyOwner);

} // namespace NetworkReset
} // namespace zarvo
