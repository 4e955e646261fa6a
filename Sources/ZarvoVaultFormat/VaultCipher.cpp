#include "ZarvoVaultFormat/VaultCipher.h"

#include <QCryptographicHash>
#include <QStringDecoder>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <memory>

namespace zarvo::VaultCipher {

namespace {

constexpr int nonceBytes = 12;
constexpr int tagBytes = 16;
constexpr int keyBytes = 32;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

unsigned char* bytes(QByteArray& buffer)
{
    return reinterpret_cast<unsigned char*>(buffer.data());
}

const unsigned char* bytes(const QByteArray& buffer)
{
    return reinterpret_cast<const unsigned char*>(buffer.constData());
}

// With the library's reason when it gives one; when libcrypto is opened on first use and is missing, that reason
// names the package to install.
VaultError failure(const char* step)
{
    const char* reason = ERR_reason_error_string(ERR_peek_last_error());
    ERR_clear_error();
    const QString text = QStringLiteral("The cryptography library failed to %1").arg(QLatin1String(step));
    return { VaultError::Code::kem, reason ? text + QStringLiteral(": ") + QString::fromUtf8(reason) : text + u'.' };
}

QString base64(const QByteArray& data)
{
    return QString::fromLatin1(data.toBase64());
}

} // namespace

QByteArray contentKey(const QByteArray& sharedSecret, const QString& widgetId)
{
    QByteArray info = QByteArrayLiteral("zdk-widget-vault:") + widgetId.toUtf8() + QByteArrayLiteral(":v1");
    QByteArray secret = sharedSecret;
    QByteArray key(keyBytes, '\0');
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX* context = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
    EVP_KDF_free(kdf);
    char digest[] = "SHA256";
    const OSSL_PARAM parameters[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, secret.data(), static_cast<size_t>(secret.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), static_cast<size_t>(info.size())),
        OSSL_PARAM_construct_end(),
    };
    const bool derived = context && EVP_KDF_derive(context, bytes(key), keyBytes, parameters) == 1;
    EVP_KDF_CTX_free(context);
    return derived ? key : QByteArray();
}

std::expected<VaultEnvelope, VaultError> seal(
    VaultKem& kem, const QByteArray& publicKey, const QString& widgetId, const QString& plaintext)
{
    const auto encapsulation = kem.encapsulate(publicKey);
    if (!encapsulation)
        return std::unexpected(VaultError { VaultError::Code::kem, encapsulation.error().description() });
    const QByteArray key = contentKey(encapsulation->sharedSecret, widgetId);
    if (key.isEmpty())
        return std::unexpected(failure("derive the content key"));

    QByteArray nonce(nonceBytes, '\0');
    if (RAND_bytes(bytes(nonce), nonceBytes) != 1)
        return std::unexpected(failure("draw a nonce"));
    const QByteArray plain = plaintext.toUtf8();
    QByteArray sealed(plain.size() + tagBytes, '\0');
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int written = 0;
    int finalWritten = 0;
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) != 1
        || EVP_EncryptUpdate(context.get(), bytes(sealed), &written, bytes(plain), static_cast<int>(plain.size())) != 1
        || EVP_EncryptFinal_ex(context.get(), bytes(sealed) + written, &finalWritten) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagBytes, bytes(sealed) + plain.size()) != 1)
        return std::unexpected(failure("encrypt the secret"));

    VaultEnvelope envelope;
    envelope.kyberCiphertext = base64(encapsulation->ciphertext);
    envelope.nonce = base64(nonce);
    envelope.cipherText = base64(sealed);
    envelope.fingerprint
        = QString::fromLatin1(QCryptographicHash::hash(plain, QCryptographicHash::Sha256).toHex().left(16));
    return envelope;
}

std::expected<QString, VaultError> open(
    VaultKem& kem, const QByteArray& secretKey, const QString& widgetId, const VaultEnvelope& envelope)
{
    const auto ciphertext = decodeStrictBase64(envelope.kyberCiphertext);
    const auto nonce = decodeStrictBase64(envelope.nonce);
    const auto sealed = decodeStrictBase64(envelope.cipherText);
    if (!ciphertext || !nonce || !sealed || ciphertext->size() != VaultKem::ciphertextBytes
        || nonce->size() != nonceBytes || sealed->size() <= tagBytes)
        return std::unexpected(VaultError { VaultError::Code::malformedPayload, {} });

    const auto sharedSecret = kem.decapsulate(*ciphertext, secretKey);
    if (!sharedSecret)
        return std::unexpected(VaultError { VaultError::Code::kem, sharedSecret.error().description() });
    const QByteArray key = contentKey(*sharedSecret, widgetId);
    if (key.isEmpty())
        return std::unexpected(failure("derive the content key"));

    const qsizetype length = sealed->size() - tagBytes;
    QByteArray tag = sealed->right(tagBytes);
    QByteArray plain(length, '\0');
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int written = 0;
    int finalWritten = 0;
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(*nonce)) != 1
        || EVP_DecryptUpdate(context.get(), bytes(plain), &written, bytes(*sealed), static_cast<int>(length)) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagBytes, tag.data()) != 1)
        return std::unexpected(failure("decrypt the secret"));
    if (EVP_DecryptFinal_ex(context.get(), bytes(plain) + written, &finalWritten) != 1)
        return std::unexpected(VaultError { VaultError::Code::authentication, {} });

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder(plain);
    if (decoder.hasError())
        return std::unexpected(VaultError { VaultError::Code::notUtf8, {} });
    return text;
}

} // namespace zarvo::VaultCipher
