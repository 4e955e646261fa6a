/*
 * Finds and opens the post-quantum library at run time. candidates() builds the ordered list of
 * paths; the constructor walks it, binds the two families of entry points, makes an object of each
 * algorithm as a test and records an Attempt for each path it tries. The first library that meets
 * the need is kept together with its entry points; if none does, the object stays unloaded and
 * attempts() tells how far each one got.
 */
#include "ZarvoFoundation/OQSLibrary.h"

#include "ZarvoFoundation/InstallLayout.h"
#include <QDir>
#include <QFileInfo>

namespace zarvo {

namespace {

// Each family is bound whole or not at all.
bool bindKem(const RuntimeLibrary& library, OQSLibrary::EntryPoints& entry)
{
    // Bound into a copy, so that a failure halfway leaves the caller's pointers as they were.
    OQSLibrary::EntryPoints bound = entry;
    if (!library.bind({ { "OQS_KEM_new", bound.kemNew }, { "OQS_KEM_free", bound.kemFree },
            { "OQS_KEM_keypair", bound.kemKeypair }, { "OQS_KEM_encaps", bound.kemEncaps },
            { "OQS_KEM_decaps", bound.kemDecaps } }))
        return false;
    entry = bound;
    return true;
}

bool bindSig(const RuntimeLibrary& library, OQSLibrary::EntryPoints& entry)
{
    OQSLibrary::EntryPoints bound = entry;
    if (!library.bind({ { "OQS_SIG_new", bound.sigNew }, { "OQS_SIG_free", bound.sigFree },
            { "OQS_SIG_keypair", bound.sigKeypair }, { "OQS_SIG_sign", bound.sigSign },
            { "OQS_SIG_verify", bound.sigVerify } }))
        return false;
    entry = bound;
    return true;
}

// Whether the library makes an object for the algorithm, freed at once.
template <typename New, typename Free> bool makes(New make, Free free, const char* algorithm)
{
    auto* object = make(algorithm);
    if (!object)
        return false;
    free(object);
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
        // An explicit path equal to a bundled one keeps its place at the front and is not listed
        // twice; the existence test below still counts it.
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

OQSLibrary::OQSLibrary(const QStringList& candidates, Need need, Search search)
{
    for (const QString& path : candidates) {
        Attempt attempt;
        attempt.path = path;
        auto library = RuntimeLibrary::open(path);
        if (!library) {
            attempt.openError = library.error().detail;
            m_attempts.append(attempt);
            continue;
        }
        EntryPoints entry;
        attempt.kemFunctions = bindKem(*library, entry);
        attempt.sigFunctions = bindSig(*library, entry);
        // The && matters: a family that was not bound whole has null pointers in `entry`, and
        // makes() would call through them.
        attempt.kemAlgorithm = attempt.kemFunctions && makes(entry.kemNew, entry.kemFree, kemAlgorithm);
        attempt.sigAlgorithm = attempt.sigFunctions && makes(entry.sigNew, entry.sigFree, sigAlgorithm);
        m_attempts.append(attempt);
        // For Need::kem a library without ML-DSA-65 will do, and its signature pointers may then
        // be null.
        if (attempt.kemAlgorithm && (need == Need::kem || attempt.sigAlgorithm)) {
            // Moved into the member so that the library lives as long as the pointers in m_entry,
            // which lead into it.
            m_library.emplace(std::move(*library));
            m_entry = entry;
            m_loadedFrom = path;
            return;
        }
        // Reached only by a library that opened but did not serve; one that failed to open has
        // already passed on to the next path, whichever search was asked for.
        if (search == Search::firstThatOpens)
            return;
    }
}

OQSLibrary::~OQSLibrary() = default;

} // namespace zarvo
