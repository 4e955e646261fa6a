#include "ZarvoClient/Backend/Transfer/QKDSettings.h"

#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoFoundation/Files.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace zarvo {

namespace {
// A settings file is a few hundred bytes; anything far larger is not one.
constexpr qint64 maxSettingsBytes = 64 * 1024;
} // namespace

std::optional<QKDSettings> QKDSettings::fromJson(const QByteArray& document)
{
    const QJsonDocument parsed = QJsonDocument::fromJson(document);
    if (!parsed.isObject())
        return std::nullopt;
    const QJsonObject object = parsed.object();
    const QJsonValue enabled = object.value(QLatin1String("enabled"));
    const QJsonValue endpoint = object.value(QLatin1String("endpoint"));
    const QJsonValue keyID = object.value(QLatin1String("keyID"));
    if (!enabled.isBool() || !endpoint.isString() || !keyID.isString())
        return std::nullopt;
    return QKDSettings { enabled.toBool(), endpoint.toString(), keyID.toString() };
}

QKDSettings QKDSettings::load(const QString& path)
{
    const auto bytes = Files::readBytes(path, maxSettingsBytes);
    if (!bytes)
        return {};
    return fromJson(*bytes).value_or(QKDSettings {});
}

QKDSettings QKDSettings::loadStored()
{
    return load(AppPaths::qkdConfigFile());
}

} // namespace zarvo
