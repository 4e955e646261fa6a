#include "ZarvoVaultFormat/VaultKeyPair.h"

#include "ZarvoFoundation/Files.h"
#include "ZarvoVaultFormat/VaultLock.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <optional>
#include <variant>

namespace zarvo::VaultKeyPair {

namespace {

// FIPS 203 decapsulation key: dk_PKE (1152 bytes) || ek (1184) || H(ek) (32) || z (32).
constexpr qsizetype embeddedPublicKeyOffset = 1152;
constexpr qsizetype embeddedHashOffset = embeddedPublicKeyOffset + VaultKem::publicKeyBytes;
constexpr qint64 largestKeyFile = 64 * 1024;

struct KeyFile
{
    bool exists = false;
    std::optional<QByteArray> bytes; // none when the file exists but cannot be read
};

KeyFile readKeyFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return {};
    const auto bytes = Files::readBytes(path, largestKeyFile);
    return { true, bytes ? std::optional<QByteArray>(*bytes) : std::nullopt };
}

QByteArray embeddedPublicKey(const QByteArray& secretKey)
{
    return secretKey.mid(embeddedPublicKeyOffset, VaultKem::publicKeyBytes);
}

bool isSoundSecretKey(const QByteArray& secretKey)
{
    return secretKey.size() == VaultKem::secretKeyBytes
        && QCryptographicHash::hash(embeddedPublicKey(secretKey), QCryptographicHash::Sha3_256)
        == secretKey.mid(embeddedHashOffset, 32);
}

struct Ready
{
    VaultKem::KeyPair pair;
};
struct MakeNew
{
};
struct RebuildPublic
{
    QByteArray secretKey;
};
using State = std::variant<Ready, MakeNew, RebuildPublic, VaultError>;

VaultError damaged(const QString& keyDirectory, const QString& why)
{
    return { VaultError::Code::keyFiles,
        QStringLiteral("The password-vault key files in %1 are damaged (%2). They were left as they are.")
            .arg(keyDirectory, why) };
}

State inspect(const QString& keyDirectory)
{
    const KeyFile publicFile = readKeyFile(keyDirectory + QLatin1Char('/') + QLatin1String(publicKeyFile));
    const KeyFile secretFile = readKeyFile(keyDirectory + QLatin1Char('/') + QLatin1String(secretKeyFile));
    if (!secretFile.exists)
        return publicFile.exists ? State(damaged(keyDirectory, QStringLiteral("the secret key is missing")))
                                 : State(MakeNew {});
    if (!secretFile.bytes)
        return damaged(keyDirectory, QStringLiteral("the secret key cannot be read"));
    if (!isSoundSecretKey(*secretFile.bytes))
        return damaged(keyDirectory, QStringLiteral("the secret key is not a whole ML-KEM-768 key"));
    const QByteArray& secretKey = *secretFile.bytes;
    if (!publicFile.exists || (publicFile.bytes && publicFile.bytes->size() != VaultKem::publicKeyBytes))
        return RebuildPublic { secretKey };
    if (!publicFile.bytes)
        return damaged(keyDirectory, QStringLiteral("the public key cannot be read"));
    if (*publicFile.bytes != embeddedPublicKey(secretKey))
        return damaged(keyDirectory, QStringLiteral("the public key does not belong to the secret key"));
    return Ready { { *publicFile.bytes, secretKey } };
}

std::expected<void, VaultError> write(const QString& keyDirectory, const char* name, const QByteArray& bytes)
{
    const QString path = keyDirectory + QLatin1Char('/') + QLatin1String(name);
    if (Files::writeBytes(bytes, path, Files::ownerOnly))
        return {};
    return std::unexpected(
        VaultError { VaultError::Code::fileSystem, QStringLiteral("The key file %1 cannot be written.").arg(path) });
}

std::expected<VaultKem::KeyPair, VaultError> makeNew(const QString& keyDirectory, VaultKem& kem)
{
    const auto pair = kem.keypair();
    if (!pair)
        return std::unexpected(VaultError { VaultError::Code::kem, pair.error().description() });
    // A pair that cannot open what is sealed to it must never reach the disk.
    const auto encapsulation = kem.encapsulate(pair->publicKey);
    if (!encapsulation)
        return std::unexpected(VaultError { VaultError::Code::kem, encapsulation.error().description() });
    const auto sharedSecret = kem.decapsulate(encapsulation->ciphertext, pair->secretKey);
    if (!sharedSecret)
        return std::unexpected(VaultError { VaultError::Code::kem, sharedSecret.error().description() });
    if (*sharedSecret != encapsulation->sharedSecret || pair->publicKey != embeddedPublicKey(pair->secretKey))
        return std::unexpected(VaultError { VaultError::Code::kem,
            QStringLiteral("The new password-vault keypair failed its check, so it was not stored.") });
    // The secret key first: a public file lost after it can be rebuilt from it, the reverse cannot.
    if (auto written = write(keyDirectory, secretKeyFile, pair->secretKey); !written)
        return std::unexpected(written.error());
    if (auto written = write(keyDirectory, publicKeyFile, pair->publicKey); !written)
        return std::unexpected(written.error());
    return *pair;
}

} // namespace

std::expected<VaultKem::KeyPair, VaultError> ensure(const QString& keyDirectory, VaultKem& kem)
{
    if (const State state = inspect(keyDirectory); std::holds_alternative<Ready>(state))
        return std::get<Ready>(state).pair;

    const auto lock = VaultLock::acquire(keyDirectory);
    if (!lock)
        return std::unexpected(lock.error());
    // Another program may have made or repaired the pair while this one waited for the lock.
    State state = inspect(keyDirectory);
    if (auto* ready = std::get_if<Ready>(&state))
        return ready->pair;
    if (auto* error = std::get_if<VaultError>(&state))
        return std::unexpected(*error);
    if (std::holds_alternative<MakeNew>(state))
        return makeNew(keyDirectory, kem);
    const QByteArray secretKey = std::get<RebuildPublic>(state).secretKey;
    const QByteArray publicKey = embeddedPublicKey(secretKey);
    if (auto written = write(keyDirectory, publicKeyFile, publicKey); !written)
        return std::unexpected(written.error());
    return VaultKem::KeyPair { publicKey, secretKey };
}

} // namespace zarvo::VaultKeyPair
