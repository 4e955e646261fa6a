#include "ZarvoHelper/Core/TunnelNetwork.h"

#include "ZarvoFoundation/Shell.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace zarvo::TunnelNetwork {

namespace {

constexpr std::chrono::seconds toolLimit(15);

} // namespace

void revertDNS(const HelperSettings& settings, const QStringList& devices)
{
    if (devices.isEmpty() || !QFileInfo(settings.resolvectl).isExecutable())
        return;
    for (const QString& device : devices)
        Shell::runForStatus(settings.resolvectl, { QStringLiteral("revert"), device }, toolLimit);
    Shell::runForStatus(settings.resolvectl, { QStringLiteral("flush-caches") }, toolLimit);
}

QList<Route> routesOnDevices(const QByteArray& routeJson, const QStringList& devices)
{
    QList<Route> routes;
    for (const QJsonValue& value : QJsonDocument::fromJson(routeJson).array()) {
        const QJsonObject route = value.toObject();
        const Route found { route.value(QLatin1String("dst")).toString(),
            route.value(QLatin1String("dev")).toString() };
        if (!found.destination.isEmpty() && devices.contains(found.device))
            routes.append(found);
    }
    return routes;
}

void dropStaleRoutes(const HelperSettings& settings, const QStringList& devices)
{
    if (devices.isEmpty())
        return;
    const auto listed = Shell::runForStatus(
        settings.ip, { QStringLiteral("-j"), QStringLiteral("-4"), QStringLiteral("route") }, toolLimit);
    if (!listed.succeeded())
        return;
    for (const Route& route : routesOnDevices(listed.out.toUtf8(), devices))
        Shell::runForStatus(settings.ip,
            { QStringLiteral("-4"), QStringLiteral("route"), QStringLiteral("del"), route.destination,
                QStringLiteral("dev"), route.device },
            toolLimit);
}

} // namespace zarvo::TunnelNetwork
