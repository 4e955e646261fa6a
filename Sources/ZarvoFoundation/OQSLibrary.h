#pragma once

#include "ZarvoFoundation/OQSInterface.h"
#include "ZarvoFoundation/RuntimeLibrary.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zarvo {

// The one run-time binding of the post-quantum library, for the client and the browser's vault host alike:
// the library is opened once and stays open for the object's life. Only ML-KEM-768 and ML-DSA-65 are taken,
// by those names; a library that offers either under another name only (round-3 "Kyber768") is refused,
// since its shared secrets differ from ML-KEM's. What each candidate offered is kept, so that each program
// can say in its own words why none served.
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

    // What a program calls: key encapsulation alone (the vault host) or signatures too (the client).
    enum class Need { kem, kemAndSig };
    // Whether the search goes on past a library that opens but cannot serve.
    enum class Search { untilUsable, firstThatOpens };

    // One candidate tried, and what it offered.
    struct Attempt
    {
        QString path;
        QString openError; // the loader's text; empty when the library opened
        bool kemFunctions = false; // the five OQS_KEM_* entry points
        bool sigFunctions = false; // the five OQS_SIG_* entry points
        bool kemAlgorithm = false; // ML-KEM-768 objects can be made
        bool sigAlgorithm = false; // ML-DSA-65 objects can be made

        bool opened() const { return openError.isEmpty(); }
        bool operator==(const Attempt&) const = default;
    };

    // Where the library is looked for, in order: `explicitLibrary` (ZARVO_LIBOQS) when it is an absolute path;
    // the bundled libzarvo-pqc.so beside the program (../lib from its binaries folder), then where the product
    // installs it; a liboqs of the system only when neither bundled file exists.
    static QStringList candidates(const QString& programDirectory, const QString& explicitLibrary);
    // Where the product installs its library, for the prefix the running program is installed under.
    static QString installedLibrary();

    // Tries the candidates in order and keeps the first that offers what `need` asks for.
    OQSLibrary(const QStringList& candidates, Need need, Search search);
    ~OQSLibrary();
    OQSLibrary(const OQSLibrary&) = delete;
    OQSLibrary& operator=(const OQSLibrary&) = delete;

    bool isLoaded() const { return m_library.has_value(); }
    // Empty when nothing was loaded.
    const QString& loadedFrom() const { return m_loadedFrom; }
    // Every candidate tried, in order; the loaded one, if any, last.
    const QList<Attempt>& attempts() const { return m_attempts; }
    // Valid while loaded. The signature functions are set when the library offers them, so always for Need::kemAndSig.
    const EntryPoints& entry() const { return m_entry; }

private:
    std::optional<RuntimeLibrary> m_library;
    EntryPoints m_entry;
    QString m_loadedFrom;
    QList<Attempt> m_attempts;
};

} // namespace zarvo
