#pragma once

#include "ZarvoHelper/Core/HelperSettings.h"

#include <QString>
#include <QStringList>

// What a finished VPN session may leave behind on the product's own tun devices, and its removal. Only
// the devices named are touched; another program's devices keep their DNS and routes.
namespace zarvo::TunnelNetwork {

// "resolvectl revert" on each device and "resolvectl flush-caches", when resolvectl exists.
void revertDNS(const HelperSettings& settings, const QStringList& devices);

// Deletes the IPv4 routes of the main table that still lead into one of the devices, each with its own
// prefix as "ip -j -4 route" lists it.
void dropStaleRoutes(const HelperSettings& settings, const QStringList& devices);

struct Route
{
    QString destination; // with its prefix as listed: "10.8.0.0/24", "default", "198.19.0.1"
    QString device;
    bool operator==(const Route&) const = default;
};

// The routes on the devices, from the JSON of "ip -j -4 route".
QList<Route> routesOnDevices(const QByteArray& routeJson, const QStringList& devices);

} // namespace zarvo::TunnelNetwork
