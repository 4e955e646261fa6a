#pragma once

#include "ZarvoClient/Crypto/LibOQS.h"
#include "ZarvoVaultFormat/VaultKem.h"

namespace zarvo {

// The client's side of the vault: the shared format's KEM over the client's own binding.
class LibOQSVaultKem final : public VaultKem
{
public:
    explicit LibOQSVaultKem(LibOQS& library);

    std::expected<KeyPair, VaultKemError> keypair() override;
    std::expected<Encapsulation, VaultKemError> encapsulate(const QByteArray& publicKey) override;
    std::expected<QByteArray, VaultKemError> decapsulate(
        const QByteArray& ciphertext, const QByteArray& secretKey) override;

private:
    LibOQS& m_library;
};

} // namespace zarvo
