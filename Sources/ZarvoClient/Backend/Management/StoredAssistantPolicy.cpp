#include "ZarvoClient/Backend/Management/StoredAssistantPolicy.h"

#include "ZarvoFoundation/Files.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zarvo {

namespace {

constexpr qint64 sizeLimit = 1024 * 1024;

bool isAbsentOr(const QJsonValue& value, bool (QJsonValue::*isKind)() const)
{
    return value.isUndefined() || value.isNull() || (value.*isKind)();
}

// The record's shape: "enabled" and a list of string "capabilities" required, the optional members of their kind.
bool isPolicyRecord(const QJsonObject& record)
{
    if (!record.value(QStringLiteral("enabled")).isBool() || !record.value(QStringLiteral("capabilities")).isArray())
        return false;
    for (const QJsonValue& capability : record.value(QStringLiteral("capabilities")).toArray()) {
        if (!capability.isString())
            return false;
    }
    for (const char* key : { "token", "server", "defaultConnectionID", "defaultModelID", "ossiaVersion" }) {
        if (!isAbsentOr(record.value(QLatin1String(key)), &QJsonValue::isString))
            return false;
    }
    return isAbsentOr(record.value(QStringLiteral("expiresAt")), &QJsonValue::isDouble)
        && isAbsentOr(record.value(QStringLiteral("connections")), &QJsonValue::isArray);
}

std::optional<QString> optionalString(const QJsonValue& value)
{
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

} // namespace

std::optional<StoredAssistantPolicy> StoredAssistantPolicy::read(const QString& path)
{
    const std::expected<QByteArray, Files::ReadError> bytes = Files::readBytes(path, sizeLimit);
    if (!bytes && bytes.error() == Files::ReadError::missing)
        return std::nullopt;
    if (!bytes)
        return StoredAssistantPolicy {};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    if (!document.isObject() || !isPolicyRecord(document.object()))
        return StoredAssistantPolicy {};
    const QJsonObject record = document.object();
    return StoredAssistantPolicy { record.value(QStringLiteral("enabled")).toBool(),
        optionalString(record.value(QStringLiteral("token"))), optionalString(record.value(QStringLiteral("server"))) };
}

} // namespace zarvo
