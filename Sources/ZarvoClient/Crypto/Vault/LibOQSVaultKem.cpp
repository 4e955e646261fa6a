#include "ZarvoClient/Crypto/Vault/LibOQSVaultKem.h"

namespace zarvo {

namespace {

// The loader's summary stays the text; a failed call keeps the binding's words beside the vault's own.
VaultKemError vaultKemError(const CryptoError& error, VaultKemError::Code failed)
{
    if (error.code() == CryptoError::Code::Unavailable)
        return { VaultKemError::Code::unavailable, error.description() };
    return { failed, error.description() };
}

} // namespace

LibOQSVaultKem::LibOQSVaultKem(LibOQS& library)
    : m_library(library)
{
}

std::expected<VaultKem::KeyPair, VaultKemError> LibOQSVaultKem::keypair()
{
    auto pair = m_library.kemGenerateKeypair();
    if (!pair)
        return std::unexpected(vaultKemError(pair.error(), VaultKemError::Code::keypairFailed));
    return KeyPair { pair->publicKey, pair->secretKey };
}

std::expected<VaultKem::Encapsulation, VaultKemError> LibOQSVaultKem::encapsulate(const QByteArray& publicKey)
{
    auto result = m_library.kemEncapsulate(publicKey);
    if (!result)
        return std::unexpected(vaultKemError(result.error(), VaultKemError::Code::encapsulateFailed));
    return Encapsulation { result->ciphertext, result->sharedSecret };
}

std::expected<QByteArray, VaultKemError> LibOQSVaultKem::decapsulate(
    const QByteArray& ciphertext, const QByteArray& secretKey)
{
    auto result = m_library.kemDecapsulate(ciphertext, secretKey);
    if (!result)
        return std::unexpected(vaultKemError(result.error(), VaultKemError::Code::decapsulateFailed));
    return *result;
}

} // namespace zarvo
