#include "ZarvoClient/Crypto/Vault/WidgetVaultStorage.h"

#include "ZarvoClient/Crypto/Vault/ClientVault.h"

#include <QFile>

namespace zarvo::WidgetVaultStorage {

namespace {

std::expected<void, VaultError> checkFolder(const QString& widgetId)
{
    if (VaultStore::widgetFolderName(widgetId) != QLatin1String("vault"))
        return {};
    return std::unexpected(VaultError { VaultError::Code::fileSystem,
        QStringLiteral("The widget id \"%1\" names the vault's key folder and cannot hold entries.").arg(widgetId) });
}

} // namespace

std::expected<QString, VaultError> widgetDirectory(const QString& widgetId)
{
    if (const auto allowed = checkFolder(widgetId); !allowed)
        return std::unexpected(allowed.error());
    return clientVault().widgetDirectory(widgetId);
}

QList<VaultEntry> normalize(const QList<VaultEntry>& entries)
{
    return zarvo::normalize(entries, NormalizeMode::app);
}

std::expected<QList<VaultEntry>, VaultError> load(const QString& widgetId)
{
    if (const auto allowed = checkFolder(widgetId); !allowed)
        return std::unexpected(allowed.error());
    return clientVault().load(widgetId);
}

std::expected<QList<VaultEntry>, VaultError> save(const QString& widgetId, const QList<VaultEntry>& entries)
{
    return update(widgetId, [&](QList<VaultEntry>& onDisk) { onDisk = entries; });
}

std::expected<QList<VaultEntry>, VaultError> update(const QString& widgetId, const VaultStore::Change& change)
{
    if (const auto allowed = checkFolder(widgetId); !allowed)
        return std::unexpected(allowed.error());
    return clientVault().update(widgetId, change);
}

void clear(const QString& widgetId)
{
    const auto directory = widgetDirectory(widgetId);
    if (directory)
        QFile::remove(*directory + QStringLiteral("/entries.json"));
}

} // namespace zarvo::WidgetVaultStorage
