#pragma once

#include "ZarvoVaultFormat/VaultEntry.h"
#include "ZarvoVaultFormat/VaultError.h"
#include "ZarvoVaultFormat/VaultStore.h"

#include <QList>
#include <QString>

#include <expected>

// The client's vault entry files: one "entries.json" per widget folder under the data root's widgets folder.
// Publishes nothing; the caller that changed a file announces it.
namespace zarvo::WidgetVaultStorage {

// The widget's folder, created with mode 0700 when missing. An id whose folder would be the key folder
// ("vault") is refused, so no entry file ever lies beside the keys.
std::expected<QString, VaultError> widgetDirectory(const QString& widgetId);

// Label and title trimmed of spaces and tabs, texts cut to their limits in characters, entries without id or
// name dropped, a zero updatedAt filled, newest first.
QList<VaultEntry> normalize(const QList<VaultEntry>& entries);

// The normalised list; none yet is an empty list, a file that does not read or decode is an error.
std::expected<QList<VaultEntry>, VaultError> load(const QString& widgetId);

// Replaces the list and returns it as written. A file that does not decode is never overwritten.
std::expected<QList<VaultEntry>, VaultError> save(const QString& widgetId, const QList<VaultEntry>& entries);

// Applies the change to the list as it is on disk now, under the lock the vault host also takes, so an entry
// the host saved meanwhile is kept. Returns the list as written.
std::expected<QList<VaultEntry>, VaultError> update(const QString& widgetId, const VaultStore::Change& change);

// Deletes the widget's "entries.json"; every failure is ignored.
void clear(const QString& widgetId);

} // namespace zarvo::WidgetVaultStorage
