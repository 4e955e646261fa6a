#pragma once

#include "ZarvoVaultFormat/VaultEntry.h"
#include "ZarvoVaultFormat/VaultEnvelope.h"
#include "ZarvoVaultFormat/VaultError.h"
#include "ZarvoVaultFormat/VaultKem.h"
#include "ZarvoVaultFormat/VaultNormalize.h"

#include <QList>
#include <QString>

#include <expected>
#include <functional>

namespace zarvo {

// The vault of one data root: the key pair in widgets/vault and one "entries.json" per widget folder.
// Nothing is cached; every call reads the files again, since another program may change them at any time.
class VaultStore final
{
public:
    VaultStore(QString root, VaultKem& kem, NormalizeMode mode);

    // Each run of characters other than ASCII letters, digits, "_" and "-" becomes one "-", "-" is trimmed
    // from both ends, and an empty result is "password-vault".
    static QString widgetFolderName(const QString& widgetId);

    // The folders, created with mode 0700 for each one made.
    std::expected<QString, VaultError> keyDirectory() const;
    std::expected<QString, VaultError> widgetDirectory(const QString& widgetId) const;

    std::expected<VaultKem::KeyPair, VaultError> keyPair();
    std::expected<VaultEnvelope, VaultError> encrypt(const QString& widgetId, const QString& plaintext);
    std::expected<QString, VaultError> decrypt(const QString& widgetId, const VaultEnvelope& envelope);

    // The widget's normalised list; empty when the folder, the file or its decoding fails.
    QList<VaultEntry> entries(const QString& widgetId) const;
    // The same, but a folder that cannot be made or a file that does not read or decode is an error.
    std::expected<QList<VaultEntry>, VaultError> load(const QString& widgetId) const;

    using Change = std::function<void(QList<VaultEntry>&)>;
    // Under the vault lock: reads the list again, applies the change, normalises and replaces the file
    // (0600 from creation). A file that exists but does not read or decode is never overwritten.
    // Returns the list as written.
    std::expected<QList<VaultEntry>, VaultError> update(const QString& widgetId, const Change& change);

private:
    std::expected<QList<VaultEntry>, VaultError> readList(const QString& path) const;

    QString m_root;
    VaultKem& m_kem;
    NormalizeMode m_mode;
};

} // namespace zarvo
