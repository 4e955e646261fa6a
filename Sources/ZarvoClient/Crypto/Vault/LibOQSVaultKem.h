#pragma once

#include "ZarvoClient/Crypto/LibOQS.h"
#include "ZarvoVaultFormat/VaultKem.h"

namespace zarvo {

// The client's side of the vault: the shared format's KEM over the client's own binding.
class LibOQSVaultKem final : public VaultKem
{
public:
    explicit LibOQSVaultKem(LibOQS& library);

    std::expected<KeyPair, QString> keypair() override;
    std::expected<Encapsulation, QString> encapsulate(const QByteArray& publicKey) override;
    std::expected<QByteArray, QString> decapsulate(const QByteArray& ciphertext, const QByteArray& secretKey) override;

private:
    LibOQS& m_library;
};

} // namespace zarvo
