#pragma once

#include "ZarvoClient/Crypto/CryptoError.h"
#include "ZarvoFoundation/OQSLibrary.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>

namespace zarvo {

// The client's post-quantum operations: ML-DSA-65 signatures and ML-KEM-768 key encapsulation over the one
// run-time binding both programs share (OQSLibrary: the bundled libzarvo-pqc.so first, a system liboqs only
// without it). Every operation creates and frees its own library object and runs under one lock, so calls
// from any thread are safe.
class LibOQS final
{
public:
    static constexpr qsizetype sigPublicKeyBytes = 1952;
    static constexpr qsizetype sigSecretKeyBytes = 4032;
    static constexpr qsizetype sigSignatureBytes = 3309;
    static constexpr qsizetype kemPublicKeyBytes = 1184;
    static constexpr qsizetype kemSecretKeyBytes = 2400;
    static constexpr qsizetype kemCiphertextBytes = 1088;
    static constexpr qsizetype kemSharedSecretBytes = 32;

    // A candidate that was refused, with the reason in the client's words.
    struct Attempt
    {
        QString path;
        QString error;
        bool operator==(const Attempt&) const = default;
    };

    struct Diagnostics
    {
        QString loadedFrom; // empty when nothing was loaded
        QList<Attempt> attempts; // every refused candidate, in the order tried

        // One line for the user: where the library came from, or why none could be used.
        QString userFacingSummary() const;
    };

    struct SIGKeyPair
    {
        QByteArray publicKey;
        QByteArray secretKey;
    };
    struct KEMKeyPair
    {
        QByteArray publicKey;
        QByteArray secretKey;
    };
    struct Encapsulation
    {
        QByteArray ciphertext;
        QByteArray sharedSecret;
    };

    // Loaded from candidatePaths() on first use; never reloaded.
    static LibOQS& shared();

    // OQSLibrary::candidates for this program and ZARVO_LIBOQS.
    static QStringList candidatePaths();

    // Tries the candidates in order and keeps the first usable one. Loading never fails: what went
    // wrong is kept in diagnostics() and written to the error log.
    explicit LibOQS(const QStringList& candidates);
    ~LibOQS();
    LibOQS(const LibOQS&) = delete;
    LibOQS& operator=(const LibOQS&) = delete;

    bool isLoaded() const { return m_library.isLoaded(); }
    const Diagnostics& diagnostics() const { return m_diagnostics; }

    std::expected<SIGKeyPair, CryptoError> sigGenerateKeypair();
    std::expected<KEMKeyPair, CryptoError> kemGenerateKeypair();
    // The secret key must be 4032 bytes; the signature is at most 3309 bytes.
    std::expected<QByteArray, CryptoError> sign(const QByteArray& message, const QByteArray& secretKey);
    // False for a bad signature, a public key of the wrong length, or no usable library.
    bool verify(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey);
    std::expected<Encapsulation, CryptoError> kemEncapsulate(const QByteArray& publicKey);
    // A ciphertext that does not belong to the key is no error: implicit rejection answers an
    // unrelated shared secret.
    std::expected<QByteArray, CryptoError> kemDecapsulate(const QByteArray& ciphertext, const QByteArray& secretKey);

private:
    using Status = OQSLibrary::Status;

    static Diagnostics diagnosticsOf(const OQSLibrary& library);
    CryptoError unavailable() const;
    // One library call on a fresh algorithm object, under the lock; the object is freed afterwards and a
    // non-zero status becomes an operation failure naming the function.
    std::expected<void, CryptoError> callKem(const char* function, const std::function<Status(OQS_KEM*)>& call);
    std::expected<void, CryptoError> callSig(const char* function, const std::function<Status(OQS_SIG*)>& call);

    OQSLibrary m_library;
    Diagnostics m_diagnostics;
    std::mutex m_lock;
};

} // namespace zarvo
