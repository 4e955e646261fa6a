#pragma once

#include <QByteArray>
#include <QString>

#include <expected>

namespace zarvo {

// The ML-KEM-768 operations the vault needs. Each failure carries the text its binding gives for it.
// The vault passes only a 1184-byte public key, a 1088-byte ciphertext and a 2400-byte secret key.
class VaultKem
{
public:
    static constexpr qsizetype publicKeyBytes = 1184;
    static constexpr qsizetype secretKeyBytes = 2400;
    static constexpr qsizetype ciphertextBytes = 1088;
    static constexpr qsizetype sharedSecretBytes = 32;

    struct KeyPair
    {
        QByteArray publicKey;
        QByteArray secretKey;
    };
    struct Encapsulation
    {
        QByteArray ciphertext;
        QByteArray sharedSecret;
    };

    virtual ~VaultKem() = default;
    virtual std::expected<KeyPair, QString> keypair() = 0;
    virtual std::expected<Encapsulation, QString> encapsulate(const QByteArray& publicKey) = 0;
    virtual std::expected<QByteArray, QString> decapsulate(const QByteArray& ciphertext, const QByteArray& secretKey)
        = 0;
};

} // namespace zarvo
