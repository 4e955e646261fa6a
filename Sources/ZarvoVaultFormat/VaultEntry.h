#pragma once

#include "ZarvoFoundation/OrderedJson.h"
#include "ZarvoVaultFormat/VaultEnvelope.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace zarvo {

// One vault item as "entries.json" stores it. Absent optional texts are left out of the file.
struct VaultEntry
{
    QString id;
    VaultEnvelope secret;
    qint64 createdAt = 0; // milliseconds since 1970
    qint64 updatedAt = 0;
    std::optional<QString> label;
    std::optional<QString> title;
    std::optional<QString> username;
    std::optional<QString> url;
    std::optional<QString> notes;
    std::optional<QString> source;

    // None when a required key is missing or any key has the wrong JSON type; null optional texts are absent.
    static std::optional<VaultEntry> fromJson(const QJsonObject& object);
    // The keys in code-point order.
    OrderedJson toJson() const;
    bool operator==(const VaultEntry&) const = default;
};

// A whole entry file: one JSON array whose every element decodes, else none.
std::optional<QList<VaultEntry>> decodeEntries(const QByteArray& json);
// The exact bytes of an entry file: pretty-printed, keys sorted, "/" written as "\/".
QByteArray encodeEntries(const QList<VaultEntry>& entries);

} // namespace zarvo
