#include "ZarvoFoundation/OQSLibrary.h"

#include "ZarvoFoundation/InstallLayout.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace zarvo {

namespace {

template <typename Function> bool lookUp(void* handle, const char* symbol, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(handle, symbol));
    return function != nullptr;
}

bool resolve(void* handle, OQSLibrary::EntryPoints& entry)
{
    return lookUp(handle, "OQS_KEM_new", entry.kemNew) && lookUp(handle, "OQS_KEM_free", entry.kemFree)
        && lookUp(handle, "OQS_KEM_keypair", entry.kemKeypair) && lookUp(handle, "OQS_KEM_encaps", entry.kemEncaps)
        && lookUp(handle, "OQS_KEM_decaps", entry.kemDecaps) && lookUp(handle, "OQS_SIG_new", entry.sigNew)
        && lookUp(handle, "OQS_SIG_free", entry.sigFree) && lookUp(handle, "OQS_SIG_keypair", entry.sigKeypair)
        && lookUp(handle, "OQS_SIG_sign", entry.sigSign) && lookUp(handle, "OQS_SIG_verify", entry.sigVerify);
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
        void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* error = dlerror();
            m_attempts.append({ path, error ? QString::fromLocal8Bit(error) : QStringLiteral("cannot be opened") });
            continue;
        }
        EntryPoints entry;
        if (!resolve(handle, entry)) {
            m_attempts.append({ path, QStringLiteral("loaded but is missing OQS_KEM_* / OQS_SIG_* symbols") });
            dlclose(handle);
            continue;
        }
        if (!offersBothAlgorithms(entry)) {
            m_attempts.append({ path, QStringLiteral("loaded but does not provide ML-DSA-65 and ML-KEM-768") });
            dlclose(handle);
            continue;
        }
        m_handle = handle;
        m_entry = entry;
        m_loadedFrom = path;
        return;
    }
}

OQSLibrary::~OQSLibrary()
{
    if (m_handle)
        dlclose(m_handle);
}

QString OQSLibrary::summary() const
{
    if (!m_loadedFrom.isEmpty())
        return QStringLiteral("liboqs loaded from ") + m_loadedFrom;
    if (m_attempts.isEmpty())
        return QStringLiteral("The post-quantum library (liboqs) was not found. Reinstall Zarvo Client.");
    QStringList parts;
    for (const Attempt& attempt : m_attempts)
        parts << attempt.path + QStringLiteral(": ") + attempt.error;
    return QStringLiteral("The post-quantum library (liboqs) could not be used. Tried — ")
        + parts.join(QStringLiteral("; "));
}

} // namespace zarvo
