#pragma once

#include "ZarvoVaultFormat/VaultStore.h"
#include "ZarvoVaultHost/Core/HostError.h"

#include <QJsonObject>
#include <QJsonValue>

#include <expected>
#include <functional>

namespace zarvo {

// What the host does with one request of the extension: status, search, fetch, should-save and save, on the
// entry list of one of the vault's widgets. Every request reads the list afresh.
class NativeHostHandler final
{
public:
    // Told the widget id after each successful save.
    using EntriesChanged = std::function<void(const QString& widgetId)>;

    NativeHostHandler(VaultStore& vault, EntriesChanged entriesChanged);

    // The reply's "result", or the failure whose text the reply carries.
    std::expected<QJsonValue, HostError> handle(const QJsonObject& request);

private:
    struct Credential
    {
        QString url; // display form
        QString username;
        QString password;
    };
    static Credential credentialPayload(const QJsonObject& payload);
    static bool sameCredential(const VaultEntry& entry, const QString& url, const QString& username);
    static QJsonObject safeEntry(const VaultEntry& entry);

    QJsonValue status(const QString& widgetId) const;
    QJsonValue findCredentials(const QString& widgetId, const QString& pageUrl) const;
    std::expected<QJsonValue, HostError> credential(const QString& widgetId, const QString& entryId);
    QJsonValue shouldSave(const QString& widgetId, const QJsonObject& payload);
    std::expected<QJsonValue, HostError> save(const QString& widgetId, const QJsonObject& payload);

    VaultStore& m_vault;
    EntriesChanged m_entriesChanged;
};

} // namespace zarvo
