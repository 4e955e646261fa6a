#pragma once

#include "ZarvoRootService/FileDigestCache.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

// Detached signatures of the product's executables: "<exe>.sig" beside each program holds an Ed25519
// signature over the program's SHA-256 and its identifier ("com.tessarivane.vpn.client"...), and the id of
// the key that made it. An update package's signature also covers the package's version. Whoever trusts a key admits
// what it signed, under the identifiers it allows.
namespace zarvo {

// Why a file could not be signed or its signature not verified.
struct SignatureError
{
    enum class Code {
        keyUnreadable,
        keyInvalid,
        fileUnreadable,
        fileNotRegular,
        fileTooLarge,
        signatureMissing,
        signatureNotRegular,
        signatureUnreadable,
        wrongSigner,
        contentChanged,
        badSignature,
        signingFailed,
    };

    Code code;

    QString description() const;
    bool operator==(const SignatureError&) const = default;
};

namespace CodeSignature {

inline constexpr qint64 maxSignedFileSize = qint64(1) << 30;
inline constexpr qint64 maxSignatureFileSize = 64 * 1024;

QString signaturePath(const QString& executablePath);
// Hex SHA-256 of the file's bytes, read through any path that opens it (such as /proc/<pid>/exe). Only a
// regular file of at most maxSignedFileSize is read. With a cache, a file it remembers is not read again.
std::expected<QByteArray, SignatureError> fileDigest(const QString& path, FileDigestCache* cache = nullptr);

} // namespace CodeSignature

using KeyHandle = std::shared_ptr<EVP_PKEY>;

// A private key that signs executables; made by the build, never shipped.
class SigningKey final
{
public:
    static std::expected<SigningKey, SignatureError> generate();
    static std::expected<SigningKey, SignatureError> fromPrivatePem(const QByteArray& pem);

    QByteArray privatePem() const;
    QByteArray publicPem() const;
    QString keyId() const;

    // The content of the signature file for a file with this digest and identifier, and this version
    // when it is given (an update package's).
    std::expected<QByteArray, SignatureError> signatureFile(
        const QByteArray& hexDigest, const QString& identifier, const QString& version = {}) const;

private:
    explicit SigningKey(KeyHandle key);

    KeyHandle m_key;
};

struct SignedIdentity
{
    QString identifier;
    QString keyId;
    QString version; // empty when the signature names none
};

// The two files a verification read, and whether no user could have changed either under its identity
// (FileDigestCache::isUnforgeable) while it was read.
struct VerifiedFiles
{
    FileIdentity content;
    FileIdentity signature;
    bool unforgeable = false;
};

// Checks signatures against one trusted public key.
class SignatureVerifier final
{
public:
    static std::expected<SignatureVerifier, SignatureError> fromPublicPem(const QByteArray& pem);
    static std::expected<SignatureVerifier, SignatureError> fromPublicKeyFile(const QString& path);

    QString keyId() const { return m_keyId; }

    // The identifier the file was signed under, when the signature file matches the file's bytes and
    // was made by the trusted key. The signature file must be a regular file itself, not a link to one;
    // nothing else in its place (a FIFO, a device) is waited on or read. `read`, when given, learns what
    // was read. A file a user could change (FileDigestCache::isUnforgeable) larger than `maxChangeableSize` is
    // refused (fileTooLarge) unread.
    std::expected<SignedIdentity, SignatureError> verify(const QString& contentPath, const QString& signatureFilePath,
        VerifiedFiles* read = nullptr, qint64 maxChangeableSize = CodeSignature::maxSignedFileSize) const;

private:
    SignatureVerifier(KeyHandle key, QString keyId);

    KeyHandle m_key;
    QString m_keyId;
    // Shared by the copies of one verifier: a root service checks the same few programs again and again.
    std::shared_ptr<FileDigestCache> m_digests;
};

} // namespace zarvo
