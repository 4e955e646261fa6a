#pragma once

#include "ZarvoTunnel/Core/OpenVPNManagementMessage.h"
#include "ZarvoTunnelKit/TunnelEvent.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// What openvpn 2.6's states and log lines mean in the tunnel engine's vocabulary.
namespace zarvo::OpenVPNLogInterpreter {

// The server end of the transport, from "UDPv4 link remote: [AF_INET]host:port" or
// "TCP connection established with [AF_INET]host:port".
struct Transport
{
    QString remote;
    QString port;
    QString proto;
    bool operator==(const Transport&) const = default;
};

struct LogFacts
{
    std::optional<TunnelEvent> event;
    std::optional<Transport> transport;
    QString interfaceName; // from "TUN/TAP device tun0 opened"
    // From the pushed options. The server's own IPv4 address inside the tunnel in each topology: the route-gateway;
    // in net30 (openvpn's default) the host route to the server, since the peer of the client's /30 is a virtual
    // end that never answers; in p2p the peer of the ifconfig; in subnet without a gateway the network's first
    // address, where openvpn's server directive puts the server.
    QString tunnelPeer;
    // The server's keep-alive interval ("ping n"); none when the options push none.
    std::optional<std::chrono::seconds> serverPing;
};

LogFacts interpret(const QString& logText);

// The line with the session token a server may push ("auth-token ...") replaced, for logs.
QString redacted(const QString& logText);

// The key-exchange group of openvpn's "Control Channel: ..." line, for a line of the tunnel log of its own.
// The line names the group of a classical key exchange ("peer temporary key: 253 bits X25519"). With
// OpenSSL 3.0 a key-encapsulation group leaves no temporary key to name: a TLS 1.3 line without one
// then means one of the offered groups that only the post-quantum provider brings, named from `offered`
// (the profile's tls-groups, ':'-separated; several joined by ':' when openvpn cannot tell which).
std::optional<QString> keyExchangeGroup(const QString& logText, const QString& offered);

// Why openvpn ended before it reached the management interface, in its own words: the last lines it printed
// (at most three, oldest first, joined by "; "), leaving out its closing "Exiting due to fatal error" and "Use
// --help" lines and its "Note:" lines, which name no cause. Empty when nothing else is left.
QString earlyExitReason(const QStringList& lastLines);

// The event for a state change. EXITING is left to the engine, which reports the end of the session
// once the process has gone; the answer for it is nothing.
std::optional<TunnelEvent> eventForState(const OpenVPNManagement::StateMessage& state);

} // namespace zarvo::OpenVPNLogInterpreter
