#include "FuzzSupport.h"
#include "ZarvoHelper/Core/TunnelNetwork.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using zarvo::fuzz::require;
using zarvo::TunnelNetwork::Route;

QByteArray listed(const QList<Route>& routes)
{
    QJsonArray array;
    for (const Route& route : routes)
        array.append(QJsonObject { { "dst", route.destination }, { "dev", route.device }, { "scope", "link" } });
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace

// What "ip -j -4 route" prints, read for the routes the helper deletes after a session: the devices of the session
// on the first line, the listing after it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = zarvo::fuzz::bytes(data, size);
    const qsizetype lineEnd = input.indexOf('\n');
    if (lineEnd < 0)
        return 0;
    const QStringList devices = QString::fromUtf8(input.left(lineEnd)).split(u' ', Qt::SkipEmptyParts);
    const QByteArray listing = input.mid(lineEnd + 1);

    const QList<Route> routes = zarvo::TunnelNetwork::routesOnDevices(listing, devices);
    require(routes.size() <= QJsonDocument::fromJson(listing).array().size(), "each route is one entry of the listing");
    for (const Route& route : routes)
        require(!route.destination.isEmpty() && devices.contains(route.device),
            "only routes with a destination on the session's devices are deleted");
    require(zarvo::TunnelNetwork::routesOnDevices(listed(routes), devices) == routes, "the routes read back as listed");
    require(zarvo::TunnelNetwork::routesOnDevices(listing, {}).isEmpty(), "without devices nothing is deleted");
    // A device of another program keeps its routes, whatever the session's are.
    QStringList others;
    for (const Route& route : zarvo::TunnelNetwork::routesOnDevices(listing, { QStringLiteral("eth0") }))
        others.append(route.device);
    require(others.size() == others.count(QStringLiteral("eth0")), "only the devices named are read");
    return 0;
}
