#pragma once

#include "ZarvoClient/Backend/Connection/ProfileText.h"
#include "ZarvoClient/Core/OpenVPNCapabilityReport.h"

#include <QString>
#include <QStringList>

namespace zarvo {
class Notifier;
class TunnelControl;
} // namespace zarvo

namespace zarvo::OpenVPNCapability {

inline constexpr auto openvpnProgram = "/usr/sbin/openvpn";

// What the tunnel service says its openvpn offers, asked until it answers once, then cached for the process;
// unconfirmed (probeSucceeded false) while the service cannot be asked. Blocks on the service.
Report currentReport(TunnelControl& tunnel);
// A profile that asks for a post-quantum group the tunnel's openvpn cannot set: a warning with a banner.
void warnIfProfileExceedsCapability(const Profiles::OVPNSummary& summary, TunnelControl& tunnel, Notifier& notifier);

// The report on what the service answered: `offered` lists the groups openvpn can set, and `openvpnVersion` is
// the first line of its `--version` (empty when unknown).
Report probe(const QStringList& offered, const QString& openvpnVersion);

} // namespace zarvo::OpenVPNCapability
