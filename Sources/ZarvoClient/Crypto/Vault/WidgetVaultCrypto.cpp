#include "ZarvoClient/Crypto/Vault/WidgetVaultCrypto.h"

#include "ZarvoClient/Crypto/Vault/ClientVault.h"
#include "ZarvoVaultFormat/VaultCipher.h"

namespace zarvo::WidgetVaultCrypto {

std::expected<VaultEnvelope, VaultError> encrypt(const QString& widgetId, const QString& plaintext)
{
    if (plaintext.isEmpty())
        return std::unexpected(VaultError { VaultError::Code::emptySecret, {} });
    return clientVault().encrypt(widgetId, plaintext);
}

std::expected<QString, VaultError> decrypt(const QString& widgetId, const VaultEnvelope& envelope)
{
    return clientVault().decrypt(widgetId, envelope);
}

std::expected<QString, VaultError> keyDirectory()
{
    return clientVault().keyDirectory();
}

std::expected<VaultKem::KeyPair, VaultError> ensureKeypair()
{
    return clientVault().keyPair();
}

QByteArray deriveContentKey(const QByteArray& sharedSecret, const QString& widgetId)
{
    return VaultCipher::contentKey(sharedSecret, widgetId);
}

} // namespace zarvo::WidgetVaultCrypto
