#include "ZarvoVaultHost/HostKEM.h"

#include <QFile>

#include <dlfcn.h>

namespace zarvo {

namespace {

std::uint8_t* bytes(QByteArray& buffer)
{
    return reinterpret_cast<std::uint8_t*>(buffer.data());
}

const std::uint8_t* bytes(const QByteArray& buffer)
{
    return reinterpret_cast<const std::uint8_t*>(buffer.constData());
}

template <typename Function> bool lookUp(void* handle, const char* symbol, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(handle, symbol));
    return function != nullptr;
}

HostError unavailable(const QString& text)
{
    return { HostError::Code::unavailable, text };
}

} // namespace

HostKEM::HostKEM(QStringList candidates)
    : m_candidates(std::move(candidates))
{
}

HostKEM::~HostKEM()
{
    if (m_outcome && m_outcome->has_value()) {
        const Library& library = **m_outcome;
        library.freeKEM(library.kem);
        dlclose(library.handle);
    }
}

std::expected<HostKEM::Library, HostError> HostKEM::open() const
{
    void* handle = nullptr;
    QStringList tried;
    for (const QString& path : m_candidates) {
        handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (handle)
            break;
        tried << path;
    }
    if (!handle)
        return std::unexpected(unavailable(QStringLiteral("The post-quantum library (liboqs) was not found. Tried: ")
            + tried.join(QStringLiteral(", "))));

    void* (*newKEM)(const char*) = nullptr;
    Library library;
    library.handle = handle;
    if (!lookUp(handle, "OQS_KEM_new", newKEM) || !lookUp(handle, "OQS_KEM_free", library.freeKEM)
        || !lookUp(handle, "OQS_KEM_keypair", library.keypairFunction)
        || !lookUp(handle, "OQS_KEM_encaps", library.encapsFunction)
        || !lookUp(handle, "OQS_KEM_decaps", library.decapsFunction)) {
        dlclose(handle);
        return std::unexpected(unavailable(QStringLiteral("liboqs is missing the required OQS_KEM symbols.")));
    }
    // Only the standard algorithm: round-3 "Kyber768" derives its shared secret differently from ML-KEM.
    library.kem = newKEM("ML-KEM-768");
    if (!library.kem) {
        dlclose(handle);
        return std::unexpected(unavailable(QStringLiteral("liboqs does not provide ML-KEM-768/Kyber768.")));
    }
    return library;
}

std::expected<void, HostError> HostKEM::load()
{
    if (!m_outcome)
        m_outcome = open();
    if (!m_outcome->has_value())
        return std::unexpected(m_outcome->error());
    return {};
}

std::expected<VaultKem::KeyPair, QString> HostKEM::keypair()
{
    if (auto loaded = load(); !loaded)
        return std::unexpected(loaded.error().description());
    const Library& library = **m_outcome;
    KeyPair pair { QByteArray(publicKeyBytes, '\0'), QByteArray(secretKeyBytes, '\0') };
    if (library.keypairFunction(library.kem, bytes(pair.publicKey), bytes(pair.secretKey)) != 0)
        return std::unexpected(QStringLiteral("Unable to generate the password-vault keypair."));
    return pair;
}

std::expected<VaultKem::Encapsulation, QString> HostKEM::encapsulate(const QByteArray& publicKey)
{
    if (auto loaded = load(); !loaded)
        return std::unexpected(loaded.error().description());
    const Library& library = **m_outcome;
    Encapsulation result { QByteArray(ciphertextBytes, '\0'), QByteArray(sharedSecretBytes, '\0') };
    if (publicKey.size() != publicKeyBytes
        || library.encapsFunction(library.kem, bytes(result.ciphertext), bytes(result.sharedSecret), bytes(publicKey))
            != 0)
        return std::unexpected(QStringLiteral("Unable to encrypt the password-vault secret."));
    return result;
}

std::expected<QByteArray, QString> HostKEM::decapsulate(const QByteArray& ciphertext, const QByteArray& secretKey)
{
    if (auto loaded = load(); !loaded)
        return std::unexpected(loaded.error().description());
    const Library& library = **m_outcome;
    QByteArray sharedSecret(sharedSecretBytes, '\0');
    // liboqs reads these lengths from the pointers it is given.
    if (ciphertext.size() != ciphertextBytes || secretKey.size() != secretKeyBytes
        || library.decapsFunction(library.kem, bytes(sharedSecret), bytes(ciphertext), bytes(secretKey)) != 0)
        return std::unexpected(QStringLiteral("Unable to decrypt the password-vault secret."));
    return sharedSecret;
}

} // namespace zarvo
