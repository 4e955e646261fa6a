#include "ZarvoClient/RemoteDesktop/RDPSettings.h"

#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoFoundation/Files.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace zarvo {

std::optional<RDPSettings> RDPSettings::decode(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue allowIncoming = object.value(QLatin1String("allowIncoming"));
    const QJsonValue requireConfirmation = object.value(QLatin1String("requireConfirmation"));
    const QJsonValue brokerURL = object.value(QLatin1String("brokerURL"));
    if (!allowIncoming.isBool() || !requireConfirmation.isBool() || !brokerURL.isString())
        return std::nullopt;
    return RDPSettings { allowIncoming.toBool(), requireConfirmation.toBool(), brokerURL.toString() };
}

QString RDPSettings::filePath()
{
    return AppPaths::cnf() + QLatin1String("/rdp.conf");
}

std::optional<RDPSettings> RDPSettings::load()
{
    const auto bytes = Files::readBytes(filePath(), maxFileBytes);
    if (!bytes)
        return std::nullopt;
    return decode(*bytes);
}

RDPSettings RDPSettings::loadOrDefaults()
{
    return load().value_or(RDPSettings {});
}

} // namespace zarvo
