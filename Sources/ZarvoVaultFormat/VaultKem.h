#pragma once

#include <QByteArray>
#include <QString>

#include <expected>

namespace zarvo {

// Why an ML-KEM-768 operation of the vault failed; the description is the text the vault's user sees.
struct VaultKemError
{
    enum class Code {
        unavailable, // no usable library; the detail is the loader's summary
        keypairFailed,
        encapsulateFailed,
        decapsulateFailed,
    };

    Code code;
    QString detail; // the binding's own words, when it gives any

    QString description() const;
    bool operator==(const VaultKemError&) const = default;
};

// The ML-KEM-768 operations the vault needs. The vault passes only a 1184-byte public key, a 1088-byte ciphertext and a
// 2400-byte secret key.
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
    virtual std::expected<KeyPair, VaultKemError> keypair() = 0;
    virtual std::expected<Encapsulation, VaultKemError> encapsulate(const QByteArray& publicKey) = 0;
    virtual std::expected<QByteArray, VaultKemError> decapsulate(
        const QByteArray& ciphertext, const QByteArray& secretKey)
        = 0;
};

} // namespace zarvo
