/*
 * Takes a snapshot of the machine's network interfaces through getifaddrs and picks out tunnel
 * devices by name prefix, giving either their names or an IPv4 address. A failed getifaddrs reads
 * the same as a machine without a tunnel: an empty set or nullopt.
 */
#include "ZarvoClient/Backend/Connection/VPNRuntime.h"

#include "ZarvoFoundation/NumericAddress.h"

#include <ifaddrs.h>
#include <netdb.h>
#include <sys/socket.h>

#include <array>

namespace zarvo {

namespace {

// Linux names its tunnel devices tunN and tapN.
bool isTunnelName(const QString& name)
{
    return name.startsWith(QLatin1String("tun")) || name.startsWith(QLatin1String("tap"));
}

struct InterfaceAddress
{
    QString interface;
    QString address;
};

QList<InterfaceAddress> addresses()
{
    QList<InterfaceAddress> pairs;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return pairs;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (const auto host = numericIPv4(entry->ifa_addr))
            pairs.append({ QString::fromLocal8Bit(entry->ifa_name), *host });
    }
    ::freeifaddrs(list);
    return pairs;
}

} // namespace

QSet<QString> VPNRuntime::tunnelInterfaceNames()
{
    QSet<QString> names;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return names;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // getifaddrs yields one entry per address, so the same interface can come up several
        // times; the set folds the repeats into one name.
        const QString name = QString::fromLocal8Bit(entry->ifa_name);
        if (isTunnelName(name))
            names.insert(name);
    }
    ::freeifaddrs(list);
    return names;
}

std::optional<QString> VPNRuntime::tunnelIPv4(const QString& interfaceName)
{
    for (const InterfaceAddress& pair : addresses()) {
        if (pair.interface == interfaceName)
            return pair.address;
    }
    return std::nullopt;
}

std::optional<QString> VPNRuntime::anyTunnelIPv4()
{
    for (const InterfaceAddress& pair : addresses()) {
        // Narrower than isTunnelName: a tap device does not count here. With several tun devices
        // the first one in list order wins.
        if (pair.interface.startsWith(QLatin1String("tun")))
            return pair.address;
    }
    return std::nullopt;
}

} // namespace zarvo
