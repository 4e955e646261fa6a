#include "ZarvoFoundation/OQSLibrary.h"

#include "ZarvoFoundation/InstallLayout.h"
#include <QDir>
#include <QFileInfo>

namespace zarvo {

namespace {

std::expected<void, RuntimeLibraryError> resolve(const RuntimeLibrary& library, OQSLibrary::EntryPoints& entry)
{
    return library.bind(
        { { "OQS_KEM_new", entry.kemNew }, { "OQS_KEM_free", entry.kemFree }, { "OQS_KEM_keypair", entry.kemKeypair },
            { "OQS_KEM_encaps", entry.kemEncaps }, { "OQS_KEM_decaps", entry.kemDecaps },
            { "OQS_SIG_new", entry.sigNew }, { "OQS_SIG_free", entry.sigFree }, { "OQS_SIG_keypair", entry.sigKeypair },
            { "OQS_SIG_sign", entry.sigSign }, { "OQS_SIG_verify", entry.sigVerify } });
}

bool offersBothAlgorithms(const OQSLibrary::EntryPoints& entry)
{
    OQS_KEM* kem = entry.kemNew(OQSLibrary::kemAlgorithm);
    if (!kem)
        return false;
    entry.kemFree(kem);
    OQS_SIG* sig = entry.sigNew(OQSLibrary::sigAlgorithm);
    if (!sig)
        return false;
    entry.sigFree(sig);
    return true;
}

} // namespace

QString OQSLibrary::installedLibrary()
{
    return InstallLayout::pqcLibraryCandidates(InstallLayout::currentProgramDirectory()).first();
}

QStringList OQSLibrary::candidates(const QString& programDirectory, const QString& explicitLibrary)
{
    QStringList found;
    // A bare name would be looked for along the loader's search path; only a whole path is taken.
    if (explicitLibrary.startsWith(QLatin1Char('/')))
        found << explicitLibrary;
    const QStringList bundled { QDir::cleanPath(programDirectory + QStringLiteral("/../lib/libzarvo-pqc.so")),
        installedLibrary() };
    bool bundledPresent = false;
    for (const QString& path : bundled) {
        if (!found.contains(path))
            found << path;
        bundledPresent = bundledPresent || QFileInfo::exists(path);
    }
    // A liboqs of the system, whatever its version, never takes the place of the product's own.
    if (!bundledPresent)
        found << QStringLiteral("/usr/local/lib/liboqs.so") << QStringLiteral("/usr/local/lib/liboqs.so.5")
              << QStringLiteral("liboqs.so.5");
    return found;
}

OQSLibrary::OQSLibrary(const QStringList& candidates)
{
    for (const QString& path : candidates) {
        if (path.startsWith(QLatin1Char('/')) && !QFileInfo::exists(path)) {
            m_attempts.append({ path, QStringLiteral("not found") });
            continue;
        }
        auto library = RuntimeLibrary::open(path);
        if (!library) {
            m_attempts.append({ path, library.error().detail });
            continue;
        }
        m_anyOpened = true;
        EntryPoints entry;
        if (!resolve(*library, entry)) {
            m_attempts.append({ path, QStringLiteral("loaded but is missing OQS_KEM_* / OQS_SIG_* symbols") });
            continue;
        }
        if (!offersBothAlgorithms(entry)) {
            m_attempts.append({ path, QStringLiteral("loaded but does not provide ML-DSA-65 and ML-KEM-768") });
            continue;
        }
        m_library.emplace(std::move(*library));
        m_entry = entry;
        m_loadedFrom = path;
        return;
    }
}

OQSLibrary::~OQSLibrary() = default;

QString OQSLibrary::summary() const
{
    if (!m_loadedFrom.isEmpty())
        return QStringLiteral("liboqs loaded from ") + m_loadedFrom;
    if (m_attempts.isEmpty())
        return QStringLiteral("The post-quantum library (liboqs) was not found. Reinstall Zarvo Client.");
    QStringList parts;
    if (!m_anyOpened) {
        for (const Attempt& attempt : m_attempts)
            parts << attempt.path;
        return QStringLiteral("The post-quantum library (liboqs) was not found. Tried: ")
            + parts.join(QStringLiteral(", "));
    }
    // A library that opened but cannot serve says why, beside the places where none was.
    for (const Attempt& attempt : m_attempts)
        parts << attempt.path + QStringLiteral(": ") + attempt.error;
    return QStringLiteral("The post-quantum library (liboqs) could not be used. Tried — ")
        + parts.join(QStringLiteral("; "));
}

} // namespace zarvo
