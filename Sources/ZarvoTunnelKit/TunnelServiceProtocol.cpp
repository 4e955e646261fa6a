#include "ZarvoTunnelKit/TunnelServiceProtocol.h"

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

} // namespace TunnelServiceProtocol

std::optional<NEVPNStatus> statusFromNumber(int number)
{
    if (number < 0 || number > 5)
        return std::nullopt;
    return static_cast<NEVPNStatus>(number);
}

} // namespace zarvo
