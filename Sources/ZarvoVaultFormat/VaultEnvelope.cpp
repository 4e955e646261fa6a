#include "ZarvoVaultFormat/VaultEnvelope.h"

#include <QJsonValue>
#include <QRegularExpression>

#include <cmath>

namespace zarvo {

namespace {

std::optional<QString> jsonText(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

std::optional<qint64> jsonInteger(const QJsonValue& value)
{
    // Beyond 2^53 a double no longer holds every integer exactly.
    constexpr double exactLimit = 9007199254740992.0;
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number != std::trunc(number) || std::fabs(number) > exactLimit)
        return std::nullopt;
    return static_cast<qint64>(number);
}

std::optional<VaultEnvelope> VaultEnvelope::fromJson(const QJsonObject& object)
{
    const auto version = jsonInteger(object.value(QStringLiteral("version")));
    const auto alg = jsonText(object, QStringLiteral("alg"));
    const auto kem = jsonText(object, QStringLiteral("kem"));
    const auto kdf = jsonText(object, QStringLiteral("kdf"));
    const auto aead = jsonText(object, QStringLiteral("aead"));
    const auto kyberCiphertext = jsonText(object, QStringLiteral("kyberCiphertext"));
    const auto nonce = jsonText(object, QStringLiteral("nonce"));
    const auto cipherText = jsonText(object, QStringLiteral("cipherText"));
    const auto fingerprint = jsonText(object, QStringLiteral("fingerprint"));
    if (!version || !alg || !kem || !kdf || !aead || !kyberCiphertext || !nonce || !cipherText || !fingerprint)
        return std::nullopt;
    return VaultEnvelope { *version, *alg, *kem, *kdf, *aead, *kyberCiphertext, *nonce, *cipherText, *fingerprint };
}

OrderedJson VaultEnvelope::toJson() const
{
    return OrderedJson::object({
        { "aead", aead },
        { "alg", alg },
        { "cipherText", cipherText },
        { "fingerprint", fingerprint },
        { "kdf", kdf },
        { "kem", kem },
        { "kyberCiphertext", kyberCiphertext },
        { "nonce", nonce },
        { "version", version },
    });
}

std::optional<QByteArray> decodeStrictBase64(const QString& text)
{
    static const QRegularExpression canonical(
        QStringLiteral("^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$"));
    if (!canonical.match(text).hasMatch())
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

} // namespace zarvo
