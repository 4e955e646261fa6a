#include "ZarvoTunnel/Core/NetworkPathWatch.h"

#include "ZarvoFoundation/ProcFiles.h"

#include <QSocketNotifier>
#include <QStringList>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zarvo {

namespace {

QString addressText(const sockaddr* address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    else if (address->sa_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    return QString::fromLatin1(text);
}

} // namespace

NetworkPathWatch::NetworkPathWatch(QObject* parent)
    : QObject(parent)
{
    m_path = currentPath();
    m_settle.setSingleShot(true);
    m_settle.setInterval(std::chrono::seconds(1));
    connect(&m_settle, &QTimer::timeout, this, &NetworkPathWatch::compare);
    m_socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (m_socket < 0)
        return;
    sockaddr_nl local {};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_IFADDR | RTMGRP_IPV6_ROUTE;
    if (::bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ::close(m_socket);
        m_socket = -1;
        return;
    }
    m_notifier = new QSocketNotifier(m_socket, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &NetworkPathWatch::drain);
}

NetworkPathWatch::~NetworkPathWatch()
{
    delete m_notifier;
    if (m_socket >= 0)
        ::close(m_socket);
}

void NetworkPathWatch::drain()
{
    // The messages only say that something moved; what moved is read once they stop coming.
    char buffer[8192];
    while (::recv(m_socket, buffer, sizeof buffer, 0) > 0) { }
    m_settle.start();
}

void NetworkPathWatch::compare()
{
    const QString path = currentPath();
    if (path == m_path)
        return;
    m_path = path;
    if (path.isEmpty())
        emit lost();
    else
        emit changed();
}

QStringList NetworkPathWatch::defaultRoutes(const QByteArray& routeTable)
{
    QStringList routes;
    for (const QByteArray& line : routeTable.split('\n').mid(1)) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 8 && fields[1] == "00000000" && fields[7] == "00000000")
            routes.append(
                QStringLiteral("default %1 %2").arg(QString::fromLatin1(fields[0]), QString::fromLatin1(fields[2])));
    }
    return routes;
}

QString NetworkPathWatch::currentPath()
{
    QStringList lines = defaultRoutes(ProcFiles::read(ProcFiles::File::routes));
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
            const unsigned flags = entry->ifa_flags;
            if (!entry->ifa_addr || !(flags & IFF_UP) || !(flags & IFF_RUNNING) || (flags & IFF_LOOPBACK)
                || (flags & IFF_POINTOPOINT))
                continue;
            const int family = entry->ifa_addr->sa_family;
            if (family != AF_INET && family != AF_INET6)
                continue;
            // Link-local IPv6 addresses come with every link and say nothing about the way out.
            if (family == AF_INET6
                && IN6_IS_ADDR_LINKLOCAL(&reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr))
                continue;
            lines.append(QString::fromLocal8Bit(entry->ifa_name) + QLatin1Char(' ') + addressText(entry->ifa_addr));
        }
        ::freeifaddrs(list);
    }
    lines.sort();
    return lines.join(QLatin1Char('\n'));
}

} // namespace zarvo
