#include "ZarvoClient/Crypto/LibOQS.h"

#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoFoundation/InstallLayout.h"

#include <QDir>

#include <dlfcn.h>

namespace zarvo {

namespace {

constexpr const char* sigAlgorithm = "ML-DSA-65";
constexpr const char* kemAlgorithm = "ML-KEM-768";
constexpr const char* kemAlgorithmBefore010 = "Kyber768";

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

CryptoError wrongLength(const char* what, qsizetype expected, qsizetype actual)
{
    return CryptoError::malformedPayload(
        QStringLiteral("%1 must be %2 bytes, not %3.").arg(QLatin1String(what)).arg(expected).arg(actual));
}

} // namespace

QString LibOQS::Diagnostics::userFacingSummary() const
{
    if (!loadedFrom.isEmpty())
        return QStringLiteral("liboqs loaded from ") + loadedFrom;
    if (attempts.isEmpty())
        return QStringLiteral("The post-quantum library (liboqs) was not found. Reinstall Zarvo Client.");
    QStringList parts;
    for (const Attempt& attempt : attempts)
        parts << attempt.path + QStringLiteral(": ") + attempt.error;
    return QStringLiteral("The post-quantum library (liboqs) could not be used. Tried — ")
        + parts.join(QStringLiteral("; "));
}

LibOQS& LibOQS::shared()
{
    // Never destroyed: the library stays open until the process ends, whatever runs at exit.
    static LibOQS* const instance = new LibOQS(candidatePaths());
    return *instance;
}

QStringList LibOQS::candidatePaths()
{
    QStringList candidates;
    const QString fromEnvironment = qEnvironmentVariable("ZARVO_LIBOQS");
    if (!fromEnvironment.isEmpty())
        candidates << fromEnvironment;
    const QString bin = AppPaths::binDirectory();
    candidates << bin + QStringLiteral("/liboqs.so") //
               << QStringLiteral("/usr/local/lib/liboqs.so") //
               << QStringLiteral("/usr/local/lib/liboqs.so.5") //
               << QStringLiteral("liboqs.so.5") //
               << QStringLiteral("liboqs.so");
    candidates << InstallLayout::pqcLibraryCandidates(bin);
    return candidates;
}

LibOQS::LibOQS(const QStringList& candidates)
{
    load(candidates);
}

LibOQS::~LibOQS()
{
    if (m_handle)
        dlclose(m_handle);
}

void LibOQS::load(const QStringList& candidates)
{
    for (const QString& path : candidates) {
        void* handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* error = dlerror();
            m_diagnostics.attempts.append({ path, error ? QString::fromLocal8Bit(error) : QStringLiteral("unknown") });
            continue;
        }
        EntryPoints entryPoints;
        if (!resolve(handle, entryPoints)) {
            m_diagnostics.attempts.append(
                { path, QStringLiteral("loaded but is missing OQS_KEM_* / OQS_SIG_* symbols") });
            dlclose(handle);
            continue;
        }
        m_handle = handle;
        m_entry = entryPoints;
        if (providesRequiredAlgorithms()) {
            m_diagnostics.loadedFrom = path;
            Log::client(QStringLiteral("liboqs loaded from ") + path);
            return;
        }
        m_diagnostics.attempts.append(
            { path, QStringLiteral("loaded but does not provide ML-DSA-65 / ML-KEM-768 (liboqs older than 0.10?)") });
        dlclose(handle);
        m_handle = nullptr;
        m_entry = {};
    }
    Log::error(QStringLiteral("liboqs could not be loaded. ") + m_diagnostics.userFacingSummary());
}

bool LibOQS::resolve(void* handle, EntryPoints& entryPoints)
{
    return lookUp(handle, "OQS_KEM_new", entryPoints.kemNew) && lookUp(handle, "OQS_KEM_free", entryPoints.kemFree)
        && lookUp(handle, "OQS_KEM_keypair", entryPoints.kemKeypair)
        && lookUp(handle, "OQS_KEM_encaps", entryPoints.kemEncaps)
        && lookUp(handle, "OQS_KEM_decaps", entryPoints.kemDecaps) && lookUp(handle, "OQS_SIG_new", entryPoints.sigNew)
        && lookUp(handle, "OQS_SIG_free", entryPoints.sigFree)
        && lookUp(handle, "OQS_SIG_keypair", entryPoints.sigKeypair)
        && lookUp(handle, "OQS_SIG_sign", entryPoints.sigSign)
        && lookUp(handle, "OQS_SIG_verify", entryPoints.sigVerify);
}

bool LibOQS::providesRequiredAlgorithms() const
{
    if (!m_entry.sigNew || !m_entry.sigFree || !m_entry.kemNew || !m_entry.kemFree)
        return false;
    void* sig = m_entry.sigNew(sigAlgorithm);
    if (!sig)
        return false;
    m_entry.sigFree(sig);
    void* kem = newKem();
    if (!kem)
        return false;
    m_entry.kemFree(kem);
    return true;
}

// Libraries before 0.10 know the same parameter set only by its round-3 name.
void* LibOQS::newKem() const
{
    void* kem = m_entry.kemNew(kemAlgorithm);
    return kem ? kem : m_entry.kemNew(kemAlgorithmBefore010);
}

CryptoError LibOQS::unavailable() const
{
    return CryptoError::unavailable(m_diagnostics.userFacingSummary());
}

std::expected<void, CryptoError> LibOQS::callKem(const char* function, const std::function<Status(void*)>& call)
{
    std::lock_guard lock(m_lock);
    if (!m_handle)
        return std::unexpected(unavailable());
    void* kem = newKem();
    if (!kem)
        return std::unexpected(unavailable());
    const Status status = call(kem);
    m_entry.kemFree(kem);
    if (status != 0)
        return std::unexpected(CryptoError::operationFailed(QLatin1String(function), status));
    return {};
}

std::expected<void, CryptoError> LibOQS::callSig(const char* function, const std::function<Status(void*)>& call)
{
    std::lock_guard lock(m_lock);
    if (!m_handle)
        return std::unexpected(unavailable());
    void* sig = m_entry.sigNew(sigAlgorithm);
    if (!sig)
        return std::unexpected(unavailable());
    const Status status = call(sig);
    m_entry.sigFree(sig);
    if (status != 0)
        return std::unexpected(CryptoError::operationFailed(QLatin1String(function), status));
    return {};
}

std::expected<LibOQS::SIGKeyPair, CryptoError> LibOQS::sigGenerateKeypair()
{
    SIGKeyPair pair { QByteArray(sigPublicKeyBytes, '\0'), QByteArray(sigSecretKeyBytes, '\0') };
    const auto done = callSig("OQS_SIG_keypair",
        [&](void* sig) { return m_entry.sigKeypair(sig, bytes(pair.publicKey), bytes(pair.secretKey)); });
    if (!done)
        return std::unexpected(done.error());
    return pair;
}

std::expected<LibOQS::KEMKeyPair, CryptoError> LibOQS::kemGenerateKeypair()
{
    KEMKeyPair pair { QByteArray(kemPublicKeyBytes, '\0'), QByteArray(kemSecretKeyBytes, '\0') };
    const auto done = callKem("OQS_KEM_keypair",
        [&](void* kem) { return m_entry.kemKeypair(kem, bytes(pair.publicKey), bytes(pair.secretKey)); });
    if (!done)
        return std::unexpected(done.error());
    return pair;
}

std::expected<QByteArray, CryptoError> LibOQS::sign(const QByteArray& message, const QByteArray& secretKey)
{
    // The library reads a fixed number of key bytes from the pointer it is given.
    if (secretKey.size() != sigSecretKeyBytes)
        return std::unexpected(wrongLength("An ML-DSA-65 secret key", sigSecretKeyBytes, secretKey.size()));
    QByteArray signature(sigSignatureBytes, '\0');
    std::size_t length = 0;
    const auto done = callSig("OQS_SIG_sign", [&](void* sig) {
        return m_entry.sigSign(
            sig, bytes(signature), &length, bytes(message), static_cast<std::size_t>(message.size()), bytes(secretKey));
    });
    if (!done)
        return std::unexpected(done.error());
    signature.truncate(static_cast<qsizetype>(std::min<std::size_t>(length, sigSignatureBytes)));
    return signature;
}

bool LibOQS::verify(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey)
{
    if (publicKey.size() != sigPublicKeyBytes)
        return false;
    return callSig("OQS_SIG_verify", [&](void* sig) {
        return m_entry.sigVerify(sig, bytes(message), static_cast<std::size_t>(message.size()), bytes(signature),
            static_cast<std::size_t>(signature.size()), bytes(publicKey));
    }).has_value();
}

std::expected<LibOQS::Encapsulation, CryptoError> LibOQS::kemEncapsulate(const QByteArray& publicKey)
{
    if (publicKey.size() != kemPublicKeyBytes)
        return std::unexpected(wrongLength("An ML-KEM-768 public key", kemPublicKeyBytes, publicKey.size()));
    Encapsulation result { QByteArray(kemCiphertextBytes, '\0'), QByteArray(kemSharedSecretBytes, '\0') };
    const auto done = callKem("OQS_KEM_encaps", [&](void* kem) {
        return m_entry.kemEncaps(kem, bytes(result.ciphertext), bytes(result.sharedSecret), bytes(publicKey));
    });
    if (!done)
        return std::unexpected(done.error());
    return result;
}

std::expected<QByteArray, CryptoError> LibOQS::kemDecapsulate(const QByteArray& ciphertext, const QByteArray& secretKey)
{
    if (ciphertext.size() != kemCiphertextBytes)
        return std::unexpected(wrongLength("An ML-KEM-768 ciphertext", kemCiphertextBytes, ciphertext.size()));
    if (secretKey.size() != kemSecretKeyBytes)
        return std::unexpected(wrongLength("An ML-KEM-768 secret key", kemSecretKeyBytes, secretKey.size()));
    QByteArray sharedSecret(kemSharedSecretBytes, '\0');
    const auto done = callKem("OQS_KEM_decaps",
        [&](void* kem) { return m_entry.kemDecaps(kem, bytes(sharedSecret), bytes(ciphertext), bytes(secretKey)); });
    if (!done)
        return std::unexpected(done.error());
    return sharedSecret;
}

} // namespace zarvo
