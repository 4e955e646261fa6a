#pragma once

#include "ZarvoVaultFormat/VaultKem.h"

namespace zarvo::test {

// A KEM whose shared secret is the bytes 0..31 under a fixed ciphertext: the vault's cipher around it is what these
// tests check, with a content key known in advance.
class FixedVaultKem final : public VaultKem
{
public:
    static QByteArray secret()
    {
        QByteArray bytes(sharedSecretBytes, Qt::Uninitialized);
        for (qsizetype index = 0; index < bytes.size(); ++index)
            bytes[index] = static_cast<char>(index);
        return bytes;
    }

    std::expected<KeyPair, VaultKemError> keypair() override
    {
        return KeyPair { QByteArray(publicKeyBytes, 'p'), QByteArray(secretKeyBytes, 's') };
    }
    std::expected<Encapsulation, VaultKemError> encapsulate(const QByteArray&) override
    {
        return Encapsulation { QByteArray(ciphertextBytes, 'c'), secret() };
    }
    std::expected<QByteArray, VaultKemError> decapsulate(const QByteArray& ciphertext, const QByteArray&) override
    {
        if (ciphertext != QByteArray(ciphertextBytes, 'c'))
            return std::unexpected(VaultKemError { VaultKemError::Code::decapsulateFailed, {} });
        return secret();
    }
};

} // namespace zarvo::test
