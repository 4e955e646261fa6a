/*
 * Runs ML-KEM key generation, encapsulation and decapsulation through liboqs. Each of these
 * operations first goes through load(), which creates the library binding once and turns its state
 * into success or an error, then hands a lambda with zero-filled output buffers to call(). A
 * failed load is reported as unavailable with its reason, a failed operation with its own code and
 * no text.
 */
#include "ZarvoVaultHost/Core/HostKEM.h"

namespace zarvo {

namespace {

// data() detaches a shared QByteArray, so the library writes into this buffer's own memory. The
// buffer must already have its full size.
std::uint8_t* writable(QByteArray& buffer)
{
    return reinterpret_cast<std::uint8_t*>(buffer.data());
}

const std::uint8_t* readable(const QByteArray& buffer)
{
    return reinterpret_cast<const std::uint8_t*>(buffer.constData());
}

} // namespace

HostKEM::HostKEM(QStringList candidates)
    : m_candidates(std::move(candidates))
{
}

HostKEM::~HostKEM() = default;

std::expected<void, HostError> HostKEM::load()
{
    // The binding is kept even when it failed to load, so later calls derive the same error from
    // its recorded attempts.
    if (!m_library)
        m_library
            = std::make_unique<OQSLibrary>(m_candidates, OQSLibrary::Need::kem, OQSLibrary::Search::firstThatOpens);
    if (const std::optional<QString> reason = failure(*m_library))
        return std::unexpected(HostError { HostError::Code::unavailable, *reason });
    return {};
}

std::optional<QString> HostKEM::failure(const OQSLibrary& library)
{
    if (library.isLoaded())
        return std::nullopt;
    const QList<OQSLibrary::Attempt>& attempts = library.attempts();
    // The search stops at the first library that opens, so an unopened last attempt means that
    // none did. The empty check comes first because last() needs an element.
    if (attempts.isEmpty() || !attempts.last().opened()) {
        QStringList paths;
        for (const OQSLibrary::Attempt& attempt : attempts)
            paths << attempt.path;
        return QStringLiteral("The post-quantum library (liboqs) was not found. Tried: ")
            + paths.join(QStringLiteral(", "));
    }
    if (!attempts.last().kemFunctions)
        return QStringLiteral("liboqs is missing the required OQS_KEM symbols.");
    return QStringLiteral("liboqs does not provide ML-KEM-768/Kyber768.");
}

bool HostKEM::call(const std::function<OQSLibrary::Status(const OQSLibrary::EntryPoints&, OQS_KEM*)>& operation)
{
    // load() must have succeeded before this point, as the library's entry points are used
    // directly.
    const OQSLibrary::EntryPoints& entry = m_library->entry();
    OQS_KEM* kem = entry.kemNew(OQSLibrary::kemAlgorithm);
    if (!kem)
        return false;
    const OQSLibrary::Status status = operation(entry, kem);
    // The object is freed before the status is judged, so success and failure both release it.
    entry.kemFree(kem);
    return status == OQS_SUCCESS;
}

std::expected<VaultKem::KeyPair, VaultKemError> HostKEM::keypair()
{
    if (auto loaded = load(); !loaded)
        return std::unexpected(VaultKemError { VaultKemError::Code::unavailable, loaded.error().description() });
    KeyPair pair { QByteArray(publicKeyBytes, '\0'), QByteArray(secretKeyBytes, '\0') };
    if (!call([&](const auto& entry, OQS_KEM* kem) {
            return entry.kemKeypair(kem, writable(pair.publicKey), writable(pair.secretKey));
        }))
        return std::unexpected(VaultKemError { VaultKemError::Code::keypairFailed, {} });
    return pair;
}

std::expected<VaultKem::Encapsulation, VaultKemError> HostKEM::encapsulate(const QByteArray& publicKey)
{
    if (auto loaded = load(); !loaded)
        return std::unexpected(VaultKemError { VaultKemError::Code::unavailable, loaded.error().description() });
    Encapsulation result { QByteArray(ciphertextBytes, '\0'), QByteArray(sharedSecretBytes, '\0') };
    // The library reads these lengths from the pointers it is given.
    if (publicKey.size() != publicKeyBytes || !call([&](const auto& entry, OQS_KEM* kem) {
            return entry.kemEncaps(
                kem, writable(result.ciphertext), writable(result.sharedSecret), readable(publicKey));
        }))
        return std::unexpected(VaultKemError { VaultKemError::Code::encapsulateFailed, {} });
    return result;
}

std::expected<QByteArray, VaultKemError> HostKEM::decapsulate(const QByteArray& ciphertext, const QByteArray& secretKey)
{
    if (auto loaded = load(); !loaded)
        return std::unexpected(VaultKemError { VaultKemError::Code::unavailable, loaded.error().description() });
    QByteArray sharedSecret(sharedSecretBytes, '\0');
    // The sizes are tested first, so a buffer of the wrong length never reaches liboqs, which
    // would read past a short one.
    if (ciphertext.size() != ciphertextBytes || secretKey.size() != secretKeyBytes
        || !call([&](const auto& entry, OQS_KEM* kem) {
               return entry.kemDecaps(kem, writable(sharedSecret), readable(ciphertext), readable(secretKey));
           }))
        return std::unexpected(VaultKemError { VaultKemError::Code::decapsulateFailed, {} });
    // Success does not prove the ciphertext genuine: ML-KEM answers an altered one with an
    // unrelated secret, so the mismatch shows only when that secret is used.
    return sharedSecret;
}

} // namespace zarvo
