#include "ZarvoClient/Crypto/LibOQS.h"

#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Log.h"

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

CryptoError wrongLength(const char* what, qsizetype expected, qsizetype actual)
{
    return CryptoError::malformedPayload(
        QStringLiteral("%1 must be %2 bytes, not %3.").arg(QLatin1String(what)).arg(expected).arg(actual));
}

} // namespace

LibOQS& LibOQS::shared()
{
    // Never destroyed: the library stays open until the process ends, whatever runs at exit.
    static LibOQS* const instance = new LibOQS(candidatePaths());
    return *instance;
}

QStringList LibOQS::candidatePaths()
{
    return OQSLibrary::candidates(AppPaths::binDirectory(), qEnvironmentVariable("ZARVO_LIBOQS"));
}

LibOQS::LibOQS(const QStringList& candidates)
    : m_library(candidates, OQSLibrary::Need::kemAndSig, OQSLibrary::Search::untilUsable)
    , m_diagnostics(diagnosticsOf(m_library))
{
    if (m_library.isLoaded())
        Log::client(m_diagnostics.userFacingSummary());
    else
        Log::error(QStringLiteral("liboqs could not be loaded. ") + m_diagnostics.userFacingSummary());
}

LibOQS::Diagnostics LibOQS::diagnosticsOf(const OQSLibrary& library)
{
    Diagnostics diagnostics { library.loadedFrom(), {} };
    // The loaded library, if any, is the last attempt.
    const QList<OQSLibrary::Attempt> refused
        = library.attempts().first(library.attempts().size() - (library.isLoaded() ? 1 : 0));
    for (const OQSLibrary::Attempt& attempt : refused) {
        QString error;
        if (!attempt.opened())
            error = attempt.openError;
        else if (!attempt.kemFunctions || !attempt.sigFunctions)
            error = QStringLiteral("loaded but is missing OQS_KEM_* / OQS_SIG_* symbols");
        else
            error = QStringLiteral("loaded but does not provide ML-DSA-65 / ML-KEM-768 (liboqs older than 0.10?)");
        diagnostics.attempts.append({ attempt.path, error });
    }
    return diagnostics;
}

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

LibOQS::~LibOQS() = default;

CryptoError LibOQS::unavailable() const
{
    return CryptoError::unavailable(m_diagnostics.userFacingSummary());
}

std::expected<void, CryptoError> LibOQS::callKem(const char* function, const std::function<Status(OQS_KEM*)>& call)
{
    std::lock_guard lock(m_lock);
    if (!m_library.isLoaded())
        return std::unexpected(unavailable());
    const OQSLibrary::EntryPoints& entry = m_library.entry();
    OQS_KEM* kem = entry.kemNew(OQSLibrary::kemAlgorithm);
    if (!kem)
        return std::unexpected(unavailable());
    const Status status = call(kem);
    entry.kemFree(kem);
    if (status != 0)
        return std::unexpected(CryptoError::operationFailed(QLatin1String(function), static_cast<int>(status)));
    return {};
}

std::expected<void, CryptoError> LibOQS::callSig(const char* function, const std::function<Status(OQS_SIG*)>& call)
{
    std::lock_guard lock(m_lock);
    if (!m_library.isLoaded())
        return std::unexpected(unavailable());
    const OQSLibrary::EntryPoints& entry = m_library.entry();
    OQS_SIG* sig = entry.sigNew(OQSLibrary::sigAlgorithm);
    if (!sig)
        return std::unexpected(unavailable());
    const Status status = call(sig);
    entry.sigFree(sig);
    if (status != 0)
        return std::unexpected(CryptoError::operationFailed(QLatin1String(function), static_cast<int>(status)));
    return {};
}

std::expected<LibOQS::SIGKeyPair, CryptoError> LibOQS::sigGenerateKeypair()
{
    SIGKeyPair pair { QByteArray(sigPublicKeyBytes, '\0'), QByteArray(sigSecretKeyBytes, '\0') };
    const auto done = callSig("OQS_SIG_keypair",
        [&](OQS_SIG* sig) { return m_library.entry().sigKeypair(sig, bytes(pair.publicKey), bytes(pair.secretKey)); });
    if (!done)
        return std::unexpected(done.error());
    return pair;
}

std::expected<LibOQS::KEMKeyPair, CryptoError> LibOQS::kemGenerateKeypair()
{
    KEMKeyPair pair { QByteArray(kemPublicKeyBytes, '\0'), QByteArray(kemSecretKeyBytes, '\0') };
    const auto done = callKem("OQS_KEM_keypair",
        [&](OQS_KEM* kem) { return m_library.entry().kemKeypair(kem, bytes(pair.publicKey), bytes(pair.secretKey)); });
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
    const auto done = callSig("OQS_SIG_sign", [&](OQS_SIG* sig) {
        return m_library.entry().sigSign(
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
    return callSig("OQS_SIG_verify", [&](OQS_SIG* sig) {
        return m_library.entry().sigVerify(sig, bytes(message), static_cast<std::size_t>(message.size()),
            bytes(signature), static_cast<std::size_t>(signature.size()), bytes(publicKey));
    }).has_value();
}

std::expected<LibOQS::Encapsulation, CryptoError> LibOQS::kemEncapsulate(const QByteArray& publicKey)
{
    if (publicKey.size() != kemPublicKeyBytes)
        return std::unexpected(wrongLength("An ML-KEM-768 public key", kemPublicKeyBytes, publicKey.size()));
    Encapsulation result { QByteArray(kemCiphertextBytes, '\0'), QByteArray(kemSharedSecretBytes, '\0') };
    const auto done = callKem("OQS_KEM_encaps", [&](OQS_KEM* kem) {
        return m_library.entry().kemEncaps(kem, bytes(result.ciphertext), bytes(result.sharedSecret), bytes(publicKey));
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
    const auto done = callKem("OQS_KEM_decaps", [&](OQS_KEM* kem) {
        return m_library.entry().kemDecaps(kem, bytes(sharedSecret), bytes(ciphertext), bytes(secretKey));
    });
    if (!done)
        return std::unexpected(done.error());
    return sharedSecret;
}

} // namespace zarvo
