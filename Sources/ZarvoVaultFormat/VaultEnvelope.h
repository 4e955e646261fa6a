#pragma once

#include "ZarvoFoundation/OrderedJson.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace zarvo {

// One sealed secret as it is stored: nine keys, all required when read. Opening looks only at the three
// Base64 fields; the others are written for readers of the file.
struct VaultEnvelope
{
    qint64 version = 1;
    QString alg = QStringLiteral("Kyber768+AES-256-GCM");
    // Stored files and the client expect this name, whatever name the library answered to.
    QString kem = QStringLiteral("Kyber768");
    QString kdf = QStringLiteral("HKDF-SHA256");
    QString aead = QStringLiteral("AES-256-GCM");
    QString kyberCiphertext;
    QString nonce;
    QString cipherText;
    QString fingerprint;

    // None when a key is missing or of the wrong JSON type.
    static std::optional<VaultEnvelope> fromJson(const QJsonObject& object);
    // The keys in code-point order.
    OrderedJson toJson() const;
    bool operator==(const VaultEnvelope&) const = default;
};

// Standard Base64 with "=" fill and nothing else: white space, line breaks and the URL-safe alphabet fail.
std::optional<QByteArray> decodeStrictBase64(const QString& text);

// An integral JSON number, as the vault's integer fields must be.
std::optional<qint64> jsonInteger(const QJsonValue& value);

} // namespace zarvo
