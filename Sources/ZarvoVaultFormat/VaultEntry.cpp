#include "ZarvoVaultFormat/VaultEntry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace zarvo {

namespace {

// Missing and null read as absent; any other type spoils the entry.
bool readOptionalText(const QJsonObject& object, const char* key, std::optional<QString>& field)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    field = value.toString();
    return true;
}

void insertOptionalText(OrderedJson& object, const char* key, const std::optional<QString>& field)
{
    if (field)
        object.insert(QLatin1String(key), *field);
}

} // namespace

std::optional<VaultEntry> VaultEntry::fromJson(const QJsonObject& object)
{
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue secret = object.value(QStringLiteral("secret"));
    const auto createdAt = jsonInteger(object.value(QStringLiteral("createdAt")));
    const auto updatedAt = jsonInteger(object.value(QStringLiteral("updatedAt")));
    if (!id.isString() || !secret.isObject() || !createdAt || !updatedAt)
        return std::nullopt;
    const auto envelope = VaultEnvelope::fromJson(secret.toObject());
    if (!envelope)
        return std::nullopt;
    VaultEntry entry;
    entry.id = id.toString();
    entry.secret = *envelope;
    entry.createdAt = *createdAt;
    entry.updatedAt = *updatedAt;
    if (!readOptionalText(object, "label", entry.label) || !readOptionalText(object, "title", entry.title)
        || !readOptionalText(object, "username", entry.username) || !readOptionalText(object, "url", entry.url)
        || !readOptionalText(object, "notes", entry.notes) || !readOptionalText(object, "source", entry.source))
        return std::nullopt;
    return entry;
}

OrderedJson VaultEntry::toJson() const
{
    OrderedJson object = OrderedJson::object({ { "createdAt", createdAt }, { "id", id } });
    insertOptionalText(object, "label", label);
    insertOptionalText(object, "notes", notes);
    object.insert(QStringLiteral("secret"), secret.toJson());
    insertOptionalText(object, "source", source);
    insertOptionalText(object, "title", title);
    object.insert(QStringLiteral("updatedAt"), updatedAt);
    insertOptionalText(object, "url", url);
    insertOptionalText(object, "username", username);
    return object;
}

std::optional<QList<VaultEntry>> decodeEntries(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<VaultEntry> entries;
    for (const QJsonValue& item : document.array()) {
        if (!item.isObject())
            return std::nullopt;
        auto entry = VaultEntry::fromJson(item.toObject());
        if (!entry)
            return std::nullopt;
        entries.append(std::move(*entry));
    }
    return entries;
}

QByteArray encodeEntries(const QList<VaultEntry>& entries)
{
    OrderedJson array = OrderedJson::array();
    for (const VaultEntry& entry : entries)
        array.append(entry.toJson());
    return array.toJson({ .escapeSlashes = true, .pretty = true });
}

} // namespace zarvo
