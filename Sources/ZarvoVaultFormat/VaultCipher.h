#pragma once

#include "ZarvoVaultFormat/VaultEnvelope.h"
#include "ZarvoVaultFormat/VaultError.h"
#include "ZarvoVaultFormat/VaultKem.h"

#include <QByteArray>
#include <QString>

#include <expected>

// Sealing and opening one secret: ML-KEM-768 to the vault's public key, a content key per envelope bound to
// the raw widget id, AES-256-GCM under a fresh nonce.
namespace zarvo::VaultCipher {

// HKDF-SHA256, empty salt, info "zdk-widget-vault:" + widget id + ":v1", 32 bytes.
QByteArray contentKey(const QByteArray& sharedSecret, const QString& widgetId);

std::expected<VaultEnvelope, VaultError> seal(
    VaultKem& kem, const QByteArray& publicKey, const QString& widgetId, const QString& plaintext);

// The secret key must be the vault's 2400-byte key.
std::expected<QString, VaultError> open(
    VaultKem& kem, const QByteArray& secretKey, const QString& widgetId, const VaultEnvelope& envelope);

} // namespace zarvo::VaultCipher
