/*
 * Signs files with an Ed25519 key and checks such detached signatures, which are small JSON files
 * kept beside what they sign. SigningKey turns a digest, an identifier and an optional version
 * into the text of a signature file; SignatureVerifier takes such a file apart, rebuilds the same
 * message and checks it against its own public key before it hashes the content. Both sides build
 * the message with signedMessage(), so a change there invalidates every signature already made.
 * Files are opened through openRegularFile(), and the digest of a file judged unforgeable is kept
 * in a cache under the file's identity, which spares later calls the reading.
 */
#include "ZarvoRootService/CodeSignature.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvo {

namespace {

const char* const signatureFormat = "zarvo-detached-signature-1";
// A signature that also names the version of what it signed (an update package).
const char* const versionedSignatureFormat = "zarvo-detached-signature-2";

// What the key signs: the format, the identifier, the version when there is one, and the digest, one per line.
QByteArray signedMessage(const QString& identifier, const QString& version, const QByteArray& hexDigest)
{
    // An empty version selects the first format. Identifier "a" with digest "ff" gives the format
    // name, "a" and "ff" on three lines; with version "2" the second format's name comes first and
    // "2" stands before the digest. The differing first line keeps a signature of one format from
    // passing as the other.
    if (version.isEmpty())
        return QByteArray(signatureFormat) + '\n' + identifier.toUtf8() + '\n' + hexDigest;
    return QByteArray(versionedSignatureFormat) + '\n' + identifier.toUtf8() + '\n' + version.toUtf8() + '\n'
        + hexDigest;
}

// Takes ownership of the key. A null from a failed OpenSSL call may be passed in, since
// EVP_PKEY_free accepts null; callers test the result afterwards.
KeyHandle adopt(EVP_PKEY* key)
{
    return KeyHandle(key, EVP_PKEY_free);
}

// Derives the id from the public half alone, so a signing key and the verifier made from its
// public PEM get the same one. An Ed25519 public key is 32 raw bytes; the first 16 bytes of their
// SHA-256 become 32 hex characters. Empty when the key yields no raw public key.
QString keyIdOf(EVP_PKEY* key)
{
    unsigned char raw[64];
    size_t length = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key, raw, &length) != 1)
        return {};
    const QByteArray digest = QCryptographicHash::hash(
        QByteArray(reinterpret_cast<const char*>(raw), static_cast<qsizetype>(length)), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(16).toHex());
}

// Accepts null and answers false, so the loaders handle an unparsable PEM and a key of another
// type with one test.
bool isEd25519(EVP_PKEY* key)
{
    return key && EVP_PKEY_get_id(key) == EVP_PKEY_ED25519;
}

// BIO_get_mem_data only lends a pointer into the BIO's buffer; the QByteArray copies the bytes, so
// the result outlives the BIO its callers free on return.
QByteArray bioText(BIO* bio)
{
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<qsizetype>(length));
}

// The codes a caller wants for each way of failing to open, so that one helper can serve key
// files, signature files and signed files, each reported in its own terms.
struct FileErrors
{
    SignatureError::Code missing;
    SignatureError::Code notRegular;
    SignatureError::Code unreadable;
};

// Opens without waiting (a FIFO or a device in the file's place would stall the caller) and keeps only a
// regular file; its status is the one fstat gives, before anything is read.
std::expected<struct stat, SignatureError> openRegularFile(
    QFile& file, const QString& path, int flags, const FileErrors& errors)
{
    // `flags` adds to the fixed ones: with O_NOFOLLOW a symbolic link as the last part of the path
    // fails with ELOOP, which is reported below as not regular; with 0 links are followed.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags);
    if (descriptor < 0)
        return std::unexpected(SignatureError { errno == ENOENT ? errors.missing
                : errno == ELOOP                                ? errors.notRegular
                                                                : errors.unreadable });
    struct stat status
    {
    };
    // The type is asked of the open descriptor and not of the path, so the file judged is the very
    // one that is read later, even if the path is replaced in between.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return std::unexpected(SignatureError { S_ISREG(status.st_mode) ? errors.unreadable : errors.notRegular });
    }
    // From here the QFile owns the descriptor and closes it. Until this call succeeds it is still
    // ours, hence the explicit close on the failure path.
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return std::unexpected(SignatureError { errors.unreadable });
    }
    return status;
}

// What a file held, and the identity it had while it was read.
struct ReadFile
{
    QByteArray bytes;
    FileIdentity identity;
    bool unforgeable = false; // judged only when asked for
};

// Asks the open descriptor again, so it notices a change to the file that was read, not another
// file put at its path. A failing fstat counts as a change.
bool unchangedSince(const QFile& file, const FileIdentity& identity)
{
    struct stat after
    {
    };
    return ::fstat(file.handle(), &after) == 0 && FileIdentity::of(after) == identity;
}

std::expected<ReadFile, SignatureError> readLimited(
    const QString& path, qint64 limit, int flags, const FileErrors& errors, bool judgeForgery = false)
{
    QFile file;
    const auto status = openRegularFile(file, path, flags, errors);
    if (!status)
        return std::unexpected(status.error());
    if (status->st_size > limit)
        return std::unexpected(SignatureError { errors.unreadable });
    // One byte more than the limit is asked for, to catch a file that grew after fstat. With a
    // limit of 100, a file of exactly 100 bytes passes, while one that has grown to 150 yields 101
    // and is refused below.
    ReadFile read { file.read(limit + 1), FileIdentity::of(*status) };
    if (read.bytes.size() > limit || file.error() != QFileDevice::NoError)
        return std::unexpected(SignatureError { errors.unreadable });
    // Compared after the read on purpose: an identity that still matches covers the bytes just
    // taken, which a check made before reading could not.
    read.unforgeable
        = judgeForgery && FileDigestCache::isUnforgeable(file.handle(), *status) && unchangedSince(file, read.identity);
    return read;
}

struct DigestedFile
{
    QByteArray hex;
    FileIdentity identity;
    bool unforgeable = false; // judged only with a cache
};

// Returns the SHA-256 of a file in hex, from the cache when possible. Without a cache the file is
// never judged unforgeable, so it is read in full and `maxChangeableSize` applies to it whatever
// its owner.
std::expected<DigestedFile, SignatureError> digestFile(
    const QString& path, FileDigestCache* cache, qint64 maxChangeableSize = CodeSignature::maxSignedFileSize)
{
    // Links are followed: /proc/<pid>/exe is one.
    QFile file;
    const auto status = openRegularFile(file, path, 0,
        { SignatureError::Code::fileUnreadable, SignatureError::Code::fileNotRegular,
            SignatureError::Code::fileUnreadable });
    if (!status)
        return std::unexpected(status.error());
    // This bound holds for every file, even one whose digest is cached; the smaller bound below is
    // only for files not judged unforgeable.
    if (status->st_size > CodeSignature::maxSignedFileSize)
        return std::unexpected(SignatureError { SignatureError::Code::fileTooLarge });
    DigestedFile digested { {}, FileIdentity::of(*status) };
    // A file whose bytes a user could change under the same identity is read every time.
    digested.unforgeable = cache && FileDigestCache::isUnforgeable(file.handle(), *status);
    // ClientAdmission::admit() passes 256 MiB here: a program of 300 MiB that a user could change
    // is refused unread, while one judged unforgeable goes on to the cache or the hashing.
    if (!digested.unforgeable && status->st_size > maxChangeableSize)
        return std::unexpected(SignatureError { SignatureError::Code::fileTooLarge });
    if (digested.unforgeable) {
        if (auto known = cache->find(digested.identity)) {
            digested.hex = *known;
            return digested;
        }
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return std::unexpected(SignatureError { SignatureError::Code::fileUnreadable });
    // Counts the bytes really read, because the size from fstat no longer bounds a file that is
    // growing during the loop.
    qint64 total = 0;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    while (true) {
        const qint64 length = file.read(chunk.data(), chunk.size());
        // Both the end of the file (0) and a read error (-1) leave the loop; file.error() tells
        // them apart below, so a partly read file never yields a digest.
        if (length <= 0)
            break;
        total += length;
        if (total > CodeSignature::maxSignedFileSize)
            return std::unexpected(SignatureError { SignatureError::Code::fileTooLarge });
        EVP_DigestUpdate(context.get(), chunk.constData(), static_cast<size_t>(length));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (file.error() != QFileDevice::NoError || EVP_DigestFinal_ex(context.get(), digest, &digestLength) != 1)
        return std::unexpected(SignatureError { SignatureError::Code::fileUnreadable });
    // 32 digest bytes become 64 lowercase hex characters, the form verify() compares exactly.
    digested.hex = QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(digestLength)).toHex();
    // Remembered only when the file did not change while it was read.
    digested.unforgeable = digested.unforgeable && unchangedSince(file, digested.identity);
    // `cache` cannot be null here, since `unforgeable` is only ever true when there is one.
    if (digested.unforgeable)
        cache->remember(digested.identity, digested.hex);
    return digested;
}

} // namespace

QString SignatureError::description() const
{
    switch (code) {
    case Code::keyUnreadable:
        return QStringLiteral("the key file cannot be read");
    case Code::keyInvalid:
        return QStringLiteral("the key is no Ed25519 key");
    case Code::fileUnreadable:
        return QStringLiteral("the signed file cannot be read");
    case Code::fileNotRegular:
        return QStringLiteral("the signed file is not a regular file");
    case Code::fileTooLarge:
        return QStringLiteral("the signed file is too large");
    case Code::signatureMissing:
        return QStringLiteral("the file is not signed");
    case Code::signatureNotRegular:
        return QStringLiteral("the signature is not a regular file");
    case Code::signatureUnreadable:
        return QStringLiteral("the signature file cannot be read");
    case Code::wrongSigner:
        return QStringLiteral("the file is not signed by the trusted key");
    case Code::contentChanged:
        return QStringLiteral("the file changed after it was signed");
    case Code::badSignature:
        return QStringLiteral("the signature does not verify");
    case Code::signingFailed:
        return QStringLiteral("signing failed");
    }
    return {};
}

namespace CodeSignature {

// Appends to the whole name: "/opt/tool" gives "/opt/tool.sig". For a running process, pass the
// path of its program and not its /proc handle, which has no such neighbour.
QString signaturePath(const QString& executablePath)
{
    return executablePath + QStringLiteral(".sig");
}

// A null cache makes every call read the whole file.
std::expected<QByteArray, SignatureError> fileDigest(const QString& path, FileDigestCache* cache)
{
    const auto digested = digestFile(path, cache);
    if (!digested)
        return std::unexpected(digested.error());
    return digested->hex;
}

} // namespace CodeSignature

SigningKey::SigningKey(KeyHandle key)
    : m_key(std::move(key))
{
}

std::expected<SigningKey, SignatureError> SigningKey::generate()
{
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!key)
        return std::unexpected(SignatureError { SignatureError::Code::signingFailed });
    return SigningKey(adopt(key));
}

std::expected<SigningKey, SignatureError> SigningKey::fromPrivatePem(const QByteArray& pem)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())), BIO_free);
    KeyHandle key = adopt(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    ERR_clear_error();
    if (!isEd25519(key.get()))
        return std::unexpected(SignatureError { SignatureError::Code::keyInvalid });
    return SigningKey(std::move(key));
}

// No cipher is given, so the PEM text holds the private key unencrypted; whoever gets it can sign.
QByteArray SigningKey::privatePem() const
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PrivateKey(bio.get(), m_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    return bioText(bio.get());
}

QByteArray SigningKey::publicPem() const
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PUBKEY(bio.get(), m_key.get());
    return bioText(bio.get());
}

QString SigningKey::keyId() const
{
    return keyIdOf(m_key.get());
}

// `hexDigest` is signed as given and no file is read here; it must be in the form fileDigest()
// returns, or verify() will find the content changed.
std::expected<QByteArray, SignatureError> SigningKey::signatureFile(
    const QByteArray& hexDigest, const QString& identifier, const QString& version) const
{
    // A line break in either would let one signed message read as another.
    if (identifier.contains(QLatin1Char('\n')) || version.contains(QLatin1Char('\n')))
        return std::unexpected(SignatureError { SignatureError::Code::signingFailed });
    const QByteArray message = signedMessage(identifier, version, hexDigest);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char signature[64];
    size_t length = sizeof signature;
    // The digest argument stays null because Ed25519 hashes the message itself and takes it in a
    // single call. The signature is always 64 bytes, which the buffer fits exactly.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key.get()) != 1
        || EVP_DigestSign(context.get(), signature, &length,
               reinterpret_cast<const unsigned char*>(message.constData()), static_cast<size_t>(message.size()))
            != 1) {
        ERR_clear_error();
        return std::unexpected(SignatureError { SignatureError::Code::signingFailed });
    }
    // The signature covers signedMessage() and not this JSON text, so the layout and the order of
    // the fields may change without breaking it.
    QJsonObject object {
        { QStringLiteral("format"), QLatin1String(version.isEmpty() ? signatureFormat : versionedSignatureFormat) },
        { QStringLiteral("identifier"), identifier },
        { QStringLiteral("key_id"), keyId() },
        { QStringLiteral("sha256"), QString::fromLatin1(hexDigest) },
        { QStringLiteral("signature"),
            QString::fromLatin1(
                QByteArray(reinterpret_cast<const char*>(signature), static_cast<qsizetype>(length)).toBase64()) },
    };
    if (!version.isEmpty())
        object.insert(QStringLiteral("version"), version);
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// The digest cache is held by shared pointer, so copies of a verifier profit from each other's
// hashing.
SignatureVerifier::SignatureVerifier(KeyHandle key, QString keyId)
    : m_key(std::move(key))
    , m_keyId(std::move(keyId))
    , m_digests(std::make_shared<FileDigestCache>())
{
}

std::expected<SignatureVerifier, SignatureError> SignatureVerifier::fromPublicPem(const QByteArray& pem)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())), BIO_free);
    KeyHandle key = adopt(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    ERR_clear_error();
    if (!isEd25519(key.get()))
        return std::unexpected(SignatureError { SignatureError::Code::keyInvalid });
    QString id = keyIdOf(key.get());
    return SignatureVerifier(std::move(key), std::move(id));
}

std::expected<SignatureVerifier, SignatureError> SignatureVerifier::fromPublicKeyFile(const QString& path)
{
    // The trusted key is a setting of the administrator's, and may be a link.
    const auto pem = readLimited(path, CodeSignature::maxSignatureFileSize, 0,
        { SignatureError::Code::keyUnreadable, SignatureError::Code::keyUnreadable,
            SignatureError::Code::keyUnreadable });
    if (!pem)
        return std::unexpected(pem.error());
    return fromPublicPem(pem->bytes);
}

std::expected<SignedIdentity, SignatureError> SignatureVerifier::verify(
    const QString& contentPath, const QString& signatureFilePath, VerifiedFiles* read, qint64 maxChangeableSize) const
{
    // Unlike the key file, a signature must not be a link. Its unforgeability is judged only when
    // the caller wants `read` filled.
    const auto text = readLimited(signatureFilePath, CodeSignature::maxSignatureFileSize, O_NOFOLLOW,
        { SignatureError::Code::signatureMissing, SignatureError::Code::signatureNotRegular,
            SignatureError::Code::signatureUnreadable },
        read != nullptr);
    if (!text)
        return std::unexpected(text.error());
    const QJsonDocument document = QJsonDocument::fromJson(text->bytes);
    const QJsonObject object = document.object();
    const QString identifier = object.value(QStringLiteral("identifier")).toString();
    const QString keyId = object.value(QStringLiteral("key_id")).toString();
    const QString format = object.value(QStringLiteral("format")).toString();
    const bool versioned = format == QLatin1String(versionedSignatureFormat);
    // A version found in a file of the first format is ignored, because that format's message does
    // not cover it and anyone could have added it.
    const QString version = versioned ? object.value(QStringLiteral("version")).toString() : QString();
    const QByteArray claimedDigest = object.value(QStringLiteral("sha256")).toString().toLatin1();
    const QByteArray signature
        = QByteArray::fromBase64(object.value(QStringLiteral("signature")).toString().toLatin1());
    // Line breaks are refused for the same reason as in signatureFile(). An empty version under
    // the second format is refused too, since signedMessage() would then build a message of the
    // first.
    if (!document.isObject() || (format != QLatin1String(signatureFormat) && !versioned) || identifier.isEmpty()
        || identifier.contains(QLatin1Char('\n'))
        || (versioned && (version.isEmpty() || version.contains(QLatin1Char('\n')))) || claimedDigest.isEmpty()
        || signature.isEmpty())
        return std::unexpected(SignatureError { SignatureError::Code::signatureUnreadable });
    if (keyId != m_keyId)
        return std::unexpected(SignatureError { SignatureError::Code::wrongSigner });

    // The signature is checked before the file is read, so only a digest the trusted key signed makes the
    // service read a whole program; anyone can write a signature file that names the trusted key.
    const QByteArray message = signedMessage(identifier, version, claimedDigest);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    const bool valid = context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, m_key.get()) == 1
        && EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
               static_cast<size_t>(signature.size()), reinterpret_cast<const unsigned char*>(message.constData()),
               static_cast<size_t>(message.size()))
            == 1;
    // A failed check leaves entries in OpenSSL's per-thread error queue, where later OpenSSL calls
    // on this thread could mistake them for their own.
    ERR_clear_error();
    if (!valid)
        return std::unexpected(SignatureError { SignatureError::Code::badSignature });

    const auto digest = digestFile(contentPath, m_digests.get(), maxChangeableSize);
    if (!digest)
        return std::unexpected(digest.error());
    if (digest->hex != claimedDigest)
        return std::unexpected(SignatureError { SignatureError::Code::contentChanged });
    // Filled only on success. The flag needs both files to be unforgeable, because a verdict kept
    // for later rests on the signature file as much as on the content.
    if (read)
        *read = { digest->identity, text->identity, digest->unforgeable && text->unforgeable };
    // The identifier is now proven to be the one signed; whether it is allowed is for the caller
    // to decide, as ClientAdmission does with its own set.
    return SignedIdentity { identifier, keyId, version };
}

} // namespace zarvo
