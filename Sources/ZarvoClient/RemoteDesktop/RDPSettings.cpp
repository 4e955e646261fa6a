#include "ZarvoClient/RemoteDesktop/RDPSettings.h"

#include "ZarvoClient/Core/AppPaths.h"

#include <QFile>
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
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return decode(file.readAll());
}

RDPSettings RDPSettings::loadOrDefaults()
{
    return load().value_or(RDPSettings {});
}

} // namespace zarvo
