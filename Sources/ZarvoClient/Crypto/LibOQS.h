#pragma once

#include "ZarvoClient/Crypto/CryptoError.h"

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

// The process's run-time binding of liboqs: ML-DSA-65 signatures and ML-KEM-768 key encapsulation.
// The first library of the search list that offers the ten entry points and both algorithms is opened
// once and stays open; a real liboqs and the bundled libzarvo-pqc.so serve equally. Every operation
// creates and frees its own library object and runs under one lock, so calls from any thread are safe.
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

    struct Attempt
    {
        QString path;
        QString error;
        bool operator==(const Attempt&) const = default;
    };

    struct Diagnostics
    {
        QString loadedFrom; // empty when nothing was loaded
        QList<Attempt> attempts; // every rejected candidate, in the order tried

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

    // ZARVO_LIBOQS when set and not empty, a liboqs beside the program or on the system, then the
    // bundled libzarvo-pqc.so: installed in ../lib/zarvo-client from the binaries folder, in ../lib in the build.
    static QStringList candidatePaths();

    // Tries the candidates in order and keeps the first usable one. Loading never fails: what went
    // wrong is kept in diagnostics() and written to the error log.
    explicit LibOQS(const QStringList& candidates);
    ~LibOQS();
    LibOQS(const LibOQS&) = delete;
    LibOQS& operator=(const LibOQS&) = delete;

    bool isLoaded() const { return m_handle != nullptr; }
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
    // The library's objects are used only through its own functions, so they stay opaque here.
    using Status = std::int32_t;
    using KemNew = void* (*)(const char*);
    using KemFree = void (*)(void*);
    using KemKeypair = Status (*)(const void*, std::uint8_t*, std::uint8_t*);
    using KemEncaps = Status (*)(const void*, std::uint8_t*, std::uint8_t*, const std::uint8_t*);
    using KemDecaps = Status (*)(const void*, std::uint8_t*, const std::uint8_t*, const std::uint8_t*);
    using SigNew = void* (*)(const char*);
    using SigFree = void (*)(void*);
    using SigKeypair = Status (*)(const void*, std::uint8_t*, std::uint8_t*);
    using SigSign
        = Status (*)(const void*, std::uint8_t*, std::size_t*, const std::uint8_t*, std::size_t, const std::uint8_t*);
    using SigVerify = Status (*)(
        const void*, const std::uint8_t*, std::size_t, const std::uint8_t*, std::size_t, const std::uint8_t*);

    struct EntryPoints
    {
        KemNew kemNew = nullptr;
        KemFree kemFree = nullptr;
        KemKeypair kemKeypair = nullptr;
        KemEncaps kemEncaps = nullptr;
        KemDecaps kemDecaps = nullptr;
        SigNew sigNew = nullptr;
        SigFree sigFree = nullptr;
        SigKeypair sigKeypair = nullptr;
        SigSign sigSign = nullptr;
        SigVerify sigVerify = nullptr;
    };

    void load(const QStringList& candidates);
    static bool resolve(void* handle, EntryPoints& entryPoints);
    bool providesRequiredAlgorithms() const;
    void* newKem() const;
    CryptoError unavailable() const;
    // One library call on a fresh algorithm object, under the lock; the object is freed afterwards and a
    // non-zero status becomes an operation failure naming the function.
    std::expected<void, CryptoError> callKem(const char* function, const std::function<Status(void*)>& call);
    std::expected<void, CryptoError> callSig(const char* function, const std::function<Status(void*)>& call);

    void* m_handle = nullptr;
    EntryPoints m_entry;
    Diagnostics m_diagnostics;
    std::mutex m_lock;
};

} // namespace zarvo
