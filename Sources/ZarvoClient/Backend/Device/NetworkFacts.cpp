#include "ZarvoClient/Backend/Device/NetworkFacts.h"

#include "ZarvoFoundation/NumericAddress.h"

#include <QStringList>

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if_arp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace zarvo::NetworkFacts {

namespace {

using InterfaceList = std::unique_ptr<ifaddrs, decltype(&freeifaddrs)>;

InterfaceList interfaces()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        list = nullptr;
    return InterfaceList(list, &freeifaddrs);
}

} // namespace

QList<InterfaceAddress> ipv4Addresses()
{
    QList<InterfaceAddress> addresses;
    const InterfaceList list = interfaces();
    for (const ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
        if (const auto host = numericIPv4(entry->ifa_addr))
            addresses.append({ QString::fromUtf8(entry->ifa_name), *host });
    }
    return addresses;
}

QString defaultRouteInterface(const QByteArray& procNetRoute)
{
    const QList<QByteArray> lines = procNetRoute.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        // Iface Destination Gateway Flags ... Mask: the default route goes to 0.0.0.0/0.
        if (fields.size() >= 8 && fields[1] == "00000000" && fields[7] == "00000000")
            return QString::fromUtf8(fields[0]);
    }
    return {};
}

QString primaryMACAddress(const QString& defaultInterface)
{
    std::vector<std::pair<QString, QString>> hardware; // name, address, in list order
    const InterfaceList list = interfaces();
    for (const ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        if (link->sll_hatype != ARPHRD_ETHER || link->sll_halen != 6)
            continue;
        if (std::all_of(link->sll_addr, link->sll_addr + 6, [](unsigned char byte) { return byte == 0; }))
            continue;
        QStringList bytes;
        for (int i = 0; i < 6; ++i)
            bytes.append(QStringLiteral("%1").arg(link->sll_addr[i], 2, 16, QLatin1Char('0')));
        hardware.emplace_back(QString::fromUtf8(entry->ifa_name), bytes.join(u':'));
    }
    const auto preferred = std::ranges::find_if(
        hardware, [&defaultInterface](const auto& entry) { return entry.first == defaultInterface; });
    if (preferred != hardware.end())
        return preferred->second;
    return hardware.empty() ? QString() : hardware.front().second;
}

} // namespace zarvo::NetworkFacts
