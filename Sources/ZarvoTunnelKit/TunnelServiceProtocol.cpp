#include "ZarvoTunnelKit/TunnelServiceProtocol.h"

#include <QJsonArray>
#include <QJsonValue>

namespace zarvo {

namespace TunnelServiceProtocol {

namespace {

const QString bundleKey = QStringLiteral("providerBundleIdentifier");
const QString serverKey = QStringLiteral("serverAddress");
const QString providerKey = QStringLiteral("providerConfiguration");
const QString descriptionKey = QStringLiteral("localizedDescription");
const QString enabledKey = QStringLiteral("enabled");
const QString onDemandKey = QStringLiteral("onDemandEnabled");
const QString eventKey = QStringLiteral("event");
const QString bytesInKey = QStringLiteral("bytesIn");
const QString bytesOutKey = QStringLiteral("bytesOut");
const QString openvpnKey = QStringLiteral("openvpn");
const QString groupsKey = QStringLiteral("tlsGroups");

} // namespace

QJsonObject SavedConfiguration::toJson() const
{
    return QJsonObject {
        { bundleKey, providerBundleIdentifier },
        { serverKey, serverAddress },
        { providerKey, QJsonObject::fromVariantMap(providerConfiguration) },
        { descriptionKey, localizedDescription },
        { enabledKey, enabled },
        { onDemandKey, onDemandEnabled },
    };
}

std::optional<SavedConfiguration> SavedConfiguration::fromJson(const QJsonObject& object)
{
    const QJsonValue bundle = object.value(bundleKey);
    const QJsonValue server = object.value(serverKey);
    const QJsonValue provider = object.value(providerKey);
    const QJsonValue description = object.value(descriptionKey);
    const QJsonValue enabled = object.value(enabledKey);
    const QJsonValue onDemand = object.value(onDemandKey);
    if (!bundle.isString() || !server.isString() || !provider.isObject() || !description.isString() || !enabled.isBool()
        || !onDemand.isBool())
        return std::nullopt;
    return SavedConfiguration { bundle.toString(), server.toString(), provider.toObject().toVariantMap(),
        description.toString(), enabled.toBool(), onDemand.toBool() };
}

QJsonObject OpenVPNOffer::toJson() const
{
    return { { openvpnKey, version }, { groupsKey, QJsonArray::fromStringList(tlsGroups) } };
}

std::optional<OpenVPNOffer> OpenVPNOffer::fromJson(const QJsonObject& object)
{
    const QJsonValue version = object.value(openvpnKey);
    const QJsonValue groups = object.value(groupsKey);
    if (!version.isString() || !groups.isArray())
        return std::nullopt;
    OpenVPNOffer offer { version.toString(), {} };
    for (const QJsonValue& group : groups.toArray()) {
        if (!group.isString())
            return std::nullopt;
        offer.tlsGroups.append(group.toString());
    }
    return offer;
}

QJsonObject statusEvent(int status, const QString& reason)
{
    QJsonObject event { { eventKey, QString(Event::status) }, { QStringLiteral("status"), status } };
    if (!reason.isEmpty())
        event.insert(QStringLiteral("reason"), reason);
    return event;
}

QJsonObject trafficEvent(quint64 bytesIn, quint64 bytesOut)
{
    // JSON numbers are doubles: exact up to 2^53 bytes, far beyond any tunnel's life.
    return { { eventKey, QString(Event::traffic) }, { bytesInKey, static_cast<qint64>(bytesIn) },
        { bytesOutKey, static_cast<qint64>(bytesOut) } };
}

QJsonObject logEvent(const QString& line)
{
    return { { eventKey, QString(Event::log) }, { QStringLiteral("line"), line } };
}

std::optional<std::pair<quint64, quint64>> trafficTotals(const QJsonObject& frame)
{
    const qint64 bytesIn = frame.value(bytesInKey).toInteger(-1);
    const qint64 bytesOut = frame.value(bytesOutKey).toInteger(-1);
    if (bytesIn < 0 || bytesOut < 0)
        return std::nullopt;
    return std::pair { static_cast<quint64>(bytesIn), static_cast<quint64>(bytesOut) };
}

} // namespace TunnelServiceProtocol

std::optional<NEVPNStatus> statusFromNumber(int number)
{
    if (number < 0 || number > 5)
        return std::nullopt;
    return static_cast<NEVPNStatus>(number);
}

} // namespace zarvo
