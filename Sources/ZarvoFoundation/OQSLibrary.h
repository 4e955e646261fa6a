#pragma once

#include "ZarvoFoundation/RuntimeLibrary.h"
#include "ZarvoPQC/OQS.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zarvo {

// The one run-time binding of the post-quantum library, for the client and the browser's vault host alike:
// the library is opened once and stays open for the object's life. Only ML-KEM-768 and ML-DSA-65 are taken,
// by those names; a library that offers either under another name only (round-3 "Kyber768") is refused,
// since its shared secrets differ from ML-KEM's.
class OQSLibrary final
{
public:
    static constexpr const char* kemAlgorithm = "ML-KEM-768";
    static constexpr const char* sigAlgorithm = "ML-DSA-65";

    // The entry points with the library's own types: a call through a pointer of another type is undefined.
    using Status = OQS_STATUS;
    struct EntryPoints
    {
        decltype(&OQS_KEM_new) kemNew = nullptr;
        decltype(&OQS_KEM_free) kemFree = nullptr;
        decltype(&OQS_KEM_keypair) kemKeypair = nullptr;
        decltype(&OQS_KEM_encaps) kemEncaps = nullptr;
        decltype(&OQS_KEM_decaps) kemDecaps = nullptr;
        decltype(&OQS_SIG_new) sigNew = nullptr;
        decltype(&OQS_SIG_free) sigFree = nullptr;
        decltype(&OQS_SIG_keypair) sigKeypair = nullptr;
        decltype(&OQS_SIG_sign) sigSign = nullptr;
        decltype(&OQS_SIG_verify) sigVerify = nullptr;
    };

    struct Attempt
    {
        QString path;
        QString error;
        bool operator==(const Attempt&) const = default;
    };

    // Where the library is looked for, in order: `explicitLibrary` (ZARVO_LIBOQS) when it is an absolute path;
    // the bundled libzarvo-pqc.so beside the program (../lib from its binaries folder), then where the product
    // installs it; a liboqs of the system only when neither bundled file exists.
    static QStringList candidates(const QString& programDirectory, const QString& explicitLibrary);
    // Where the product installs its library, for the prefix the running program is installed under.
    static QString installedLibrary();

    // Tries the candidates in order and keeps the first that offers the ten entry points and both algorithms.
    explicit OQSLibrary(const QStringList& candidates);
    ~OQSLibrary();
    OQSLibrary(const OQSLibrary&) = delete;
    OQSLibrary& operator=(const OQSLibrary&) = delete;

    bool isLoaded() const { return m_library.has_value(); }
    // Empty when nothing was loaded.
    const QString& loadedFrom() const { return m_loadedFrom; }
    // Every refused candidate, in the order tried.
    const QList<Attempt>& attempts() const { return m_attempts; }
    // One line for the user: where the library came from, or why none could be used.
    QString summary() const;
    // Valid while loaded.
    const EntryPoints& entry() const { return m_entry; }

private:
    std::optional<RuntimeLibrary> m_library;
    EntryPoints m_entry;
    QString m_loadedFrom;
    QList<Attempt> m_attempts;
    bool m_anyOpened = false;
};

} // namespace zarvo
