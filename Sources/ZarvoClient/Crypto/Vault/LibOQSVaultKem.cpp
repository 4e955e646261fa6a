#include "ZarvoClient/Crypto/Vault/LibOQSVaultKem.h"

namespace zarvo {

LibOQSVaultKem::LibOQSVaultKem(LibOQS& library)
    : m_library(library)
{
}

std::expected<VaultKem::KeyPair, QString> LibOQSVaultKem::keypair()
{
    auto pair = m_library.kemGenerateKeypair();
    if (!pair)
        return std::unexpected(pair.error().description());
    return KeyPair { pair->publicKey, pair->secretKey };
}

std::expected<VaultKem::Encapsulation, QString> LibOQSVaultKem::encapsulate(const QByteArray& publicKey)
{
    auto result = m_library.kemEncapsulate(publicKey);
    if (!result)
        return std::unexpected(result.error().description());
    return Encapsulation { result->ciphertext, result->sharedSecret };
}

std::expected<QByteArray, QString> LibOQSVaultKem::decapsulate(
    const QByteArray& ciphertext, const QByteArray& secretKey)
{
    auto result = m_library.kemDecapsulate(ciphertext, secretKey);
    if (!result)
        return std::unexpected(result.error().description());
    return *result;
}

} // namespace zarvo
