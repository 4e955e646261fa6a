#pragma once

#include "ZarvoClient/Crypto/LibOQS.h"
#include "ZarvoVaultHostCore/VaultKem.h"

namespace zarvo::test {

// The client's side of the vault: the shared format over the client's own binding, as the client plugs it in.
class LibOQSVaultKem final : public VaultKem
{
public:
    explicit LibOQSVaultKem(LibOQS& library)
        : m_library(library)
    {
    }

    std::expected<KeyPair, QString> keypair() override
    {
        auto pair = m_library.kemGenerateKeypair();
        if (!pair)
            return std::unexpected(pair.error().description());
        return KeyPair { pair->publicKey, pair->secretKey };
    }
    std::expected<Encapsulation, QString> encapsulate(const QByteArray& publicKey) override
    {
        auto result = m_library.kemEncapsulate(publicKey);
        if (!result)
            return std::unexpected(result.error().description());
        return Encapsulation { result->ciphertext, result->sharedSecret };
    }
    std::expected<QByteArray, QString> decapsulate(const QByteArray& ciphertext, const QByteArray& secretKey) override
    {
        auto result = m_library.kemDecapsulate(ciphertext, secretKey);
        if (!result)
            return std::unexpected(result.error().description());
        return *result;
    }

private:
    LibOQS& m_library;
};

} // namespace zarvo::test
