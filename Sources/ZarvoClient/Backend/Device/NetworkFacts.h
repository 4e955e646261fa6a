#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace zarvo {

struct InterfaceAddress
{
    QString name;
    QString address;
};

namespace NetworkFacts {

// Every IPv4 address of every interface (loopback "lo" included), in the system's interface-list order.
QList<InterfaceAddress> ipv4Addresses();

// The interface of the IPv4 default route in a /proc/net/route text; empty when there is none.
QString defaultRouteInterface(const QByteArray& procNetRoute);

// The machine's primary hardware address, "aa:bb:cc:dd:ee:ff": the default route's interface when it has
// one, else the first other interface with a non-zero Ethernet address; empty when none has one.
QString primaryMACAddress(const QString& defaultInterface);

} // namespace NetworkFacts
} // namespace zarvo
