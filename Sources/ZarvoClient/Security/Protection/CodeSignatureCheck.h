#pragma once

#include "ZarvoRootService/CodeSignature.h"
#include "ZarvoRootService/FileDigestCache.h"

#include <QHash>
#include <QString>

#include <chrono>
#include <mutex>
#include <optional>

namespace zarvo {

// Whether a program file is one the system vouches for: a file of an installed Debian package that
// `dpkg --verify` finds unchanged, or one of the product's own executables with a valid detached signature.
// Every tool run has a time limit, and a time-out counts as unsigned. Answers are kept per file version
// (path and the file's identity: device, inode, size, change times), so a running program is not checked again on each
// pass.
class CodeSignatureCheck final
{
public:
    struct Settings
    {
        QString dpkg = QStringLiteral("/usr/bin/dpkg");
        std::chrono::milliseconds toolTimeout { 10000 };
        // None when the trusted signer's key is missing or unreadable: no file passes as the product's own.
        std::optional<SignatureVerifier> productSigner;

        // The system's dpkg and the signer key named by the setting, else the installed one.
        static Settings installed();
    };

    // The setting naming the PEM public key whose signatures mark the product's own programs.
    static inline const QString signerKeySetting = QStringLiteral("codeSigning.trustedSignerKey");
    static constexpr qsizetype cacheLimit = 4096;

    explicit CodeSignatureCheck(Settings settings);

    bool isCodeSigned(const QString& path);

private:
    struct Verdict
    {
        FileIdentity version;
        bool isSigned = false;
    };

    static std::optional<FileIdentity> versionOf(const QString& path);
    bool signedByProduct(const QString& path) const;
    bool unchangedFromPackage(const QString& path) const;

    const Settings m_settings;
    std::mutex m_lock;
    QHash<QString, Verdict> m_verdicts;
};

} // namespace zarvo
