#pragma once

#include "ZarvoVaultFormat/VaultEnvelope.h"
#include "ZarvoVaultFormat/VaultError.h"
#include "ZarvoVaultFormat/VaultKem.h"

#include <QByteArray>
#include <QString>

#include <expected>

// The client's vault crypto: the shared vault format on this data root with the process's post-quantum
// binding. Nothing is cached; every call reads the key files again, as the vault host may change them.
namespace zarvo::WidgetVaultCrypto {

// An empty text is refused: its envelope would hold only the tag and could never be opened.
std::expected<VaultEnvelope, VaultError> encrypt(const QString& widgetId, const QString& plaintext);
std::expected<QString, VaultError> decrypt(const QString& widgetId, const VaultEnvelope& envelope);

// widgets/vault under the data root, created with mode 0700 when missing.
std::expected<QString, VaultError> keyDirectory();
std::expected<VaultKem::KeyPair, VaultError> ensureKeypair();
QByteArray deriveContentKey(const QByteArray& sharedSecret, const QString& widgetId);

} // namespace zarvo::WidgetVaultCrypto
