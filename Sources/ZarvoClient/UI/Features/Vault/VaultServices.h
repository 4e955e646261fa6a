#pragma once

#include "ZarvoClient/UI/Features/Vault/VaultLibraryError.h"
#include "ZarvoFoundation/SerialQueue.h"
#include "ZarvoVaultFormat/VaultEntry.h"
#include "ZarvoVaultFormat/VaultEnvelope.h"
#include "ZarvoVaultFormat/VaultError.h"
#include "ZarvoVaultFormat/VaultStore.h"

#include <QList>
#include <QString>

#include <expected>

namespace zarvo {

// What the vault widgets need of the client's vault, by widget id. Each call reads or writes one small file
// (and the key files for a seal or an opening), on the caller's thread; the widgets make them on queue().
class VaultServices
{
public:
    virtual ~VaultServices() = default;

    // The widget's entries, newest first; none yet is an empty list, a file that does not decode an error.
    virtual std::expected<QList<VaultEntry>, VaultError> load(const QString& widgetId) = 0;
    // Applies the change to the list as it is on disk now and returns the list as written.
    virtual std::expected<QList<VaultEntry>, VaultError> update(
        const QString& widgetId, const VaultStore::Change& change)
        = 0;
    // Deletes the widget's entries; a failure is ignored.
    virtual void clear(const QString& widgetId) = 0;
    virtual std::expected<VaultEnvelope, VaultError> seal(const QString& widgetId, const QString& plaintext) = 0;
    virtual std::expected<QString, VaultError> open(const QString& widgetId, const VaultEnvelope& envelope) = 0;
    // Whether a post-quantum library is loaded to seal new entries with, or why none is.
    virtual std::expected<void, VaultLibraryError> library() = 0;
    // Where the widgets run the calls above, off the GUI thread: one queue for every widget, so that a reload
    // reads what another widget's write left.
    virtual SerialQueue& queue() = 0;
};

} // namespace zarvo
