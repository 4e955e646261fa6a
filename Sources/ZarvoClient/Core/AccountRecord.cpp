#include "ZarvoClient/Core/AccountRecord.h"

#include "ZarvoFoundation/OrderedJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zarvo {

namespace {

std::optional<QString> requiredString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

QString AccountRecord::id() const
{
    return companyName + QLatin1Char('|') + email;
}

QByteArray AccountRecord::toJsonLine() const
{
    OrderedJson json = OrderedJson::object({ { "email", email }, { "active", active } });
    if (revoked)
        json.insert("revoked", *revoked);
    if (gateways) {
        OrderedJson list = OrderedJson::array();
        for (const QString& gateway : *gateways)
            list.append(gateway);
        json.insert("gateways", std::move(list));
    }
    json.insert("company_name", companyName);
    json.insert("device_id", deviceID);
    json.insert("ws_url", wsURL);
    return json.toJson({ .escapeSlashes = true });
}

std::optional<AccountRecord> AccountRecord::fromJson(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    AccountRecord record;
    const auto email = requiredString(object, QStringLiteral("email"));
    const auto company = requiredString(object, QStringLiteral("company_name"));
    const auto device = requiredString(object, QStringLiteral("device_id"));
    const auto socket = requiredString(object, QStringLiteral("ws_url"));
    const QJsonValue active = object.value(QStringLiteral("active"));
    if (!email || !company || !device || !socket || !active.isBool())
        return std::nullopt;
    record.email = *email;
    record.companyName = *company;
    record.deviceID = *device;
    record.wsURL = *socket;
    record.active = active.toBool();

    const QJsonValue revoked = object.value(QStringLiteral("revoked"));
    if (revoked.isBool())
        record.revoked = revoked.toBool();
    else if (!revoked.isUndefined() && !revoked.isNull())
        return std::nullopt;

    const QJsonValue gateways = object.value(QStringLiteral("gateways"));
    if (gateways.isArray()) {
        QStringList names;
        for (const QJsonValue& name : gateways.toArray()) {
            if (!name.isString())
                return std::nullopt;
            names.append(name.toString());
        }
        record.gateways = names;
    } else if (!gateways.isUndefined() && !gateways.isNull()) {
        return std::nullopt;
    }
    return record;
}

} // namespace zarvo
