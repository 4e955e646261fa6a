#include "ZarvoClient/Backend/Connection/VPNRuntime.h"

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

std::optional<QString> numericHost(const sockaddr* address)
{
    std::array<char, 1025> host {};
    if (::getnameinfo(address, sizeof(sockaddr_in), host.data(), host.size(), nullptr, 0, NI_NUMERICHOST) != 0)
        return std::nullopt;
    return QString::fromLatin1(host.data());
}

QList<InterfaceAddress> addresses()
{
    QList<InterfaceAddress> pairs;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return pairs;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        if (const auto host = numericHost(entry->ifa_addr))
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
        if (pair.interface.startsWith(QLatin1String("tun")))
            return pair.address;
    }
    return std::nullopt;
}

} // namespace zarvo
