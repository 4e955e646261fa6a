#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace zarvo {

// One IPv4 route, dotted decimal.
struct TunnelRoute final
{
    QString address;
    QString subnetMask;

    bool operator==(const TunnelRoute&) const = default;
};

// Network settings an engine hands over when the tunnel interface must be built. Route order matters
// for equality.
struct TunnelSettings final
{
    QString remoteAddress;
    QString ipv4Address;
    QString ipv4SubnetMask = QStringLiteral("255.255.255.255");
    QString ipv6Address;
    int ipv6PrefixLength = 64;
    QStringList dnsServers;
    QStringList searchDomains;
    int mtu = 1500;
    bool redirectGateway = false;
    QString gateway;
    QList<TunnelRoute> includedRoutes;
    QList<TunnelRoute> excludedRoutes;

    bool operator==(const TunnelSettings&) const = default;
};

} // namespace zarvo
