#include "ZarvoClient/Security/Protection/CodeSignatureCheck.h"

#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoFoundation/InstallLayout.h"
#include "ZarvoFoundation/Shell.h"
#include "ZarvoFoundation/SystemSettings.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <sys/stat.h>

namespace zarvo {

namespace {

// dpkg reads its argument as a pattern; a path holding pattern characters could name other files.
bool isPlainPath(const QString& path)
{
    static const QRegularExpression patternCharacters(QStringLiteral(R"([*?\[\]\\\n])"));
    return path.startsWith(u'/') && !path.contains(patternCharacters);
}

// The packages of a "dpkg -S" answer line "name[:arch][, name[:arch]...]: <path>", when it names this path.
QStringList owningPackages(const QString& answer, const QString& path)
{
    static const QRegularExpression packageName(QStringLiteral(R"(^[a-z0-9][a-z0-9+.-]*(:[a-z0-9-]+)?$)"));
    const QString suffix = QStringLiteral(": ") + path;
    for (const QString& line : answer.split(u'\n', Qt::SkipEmptyParts)) {
        if (!line.endsWith(suffix))
            continue;
        QStringList packages = line.chopped(suffix.size()).split(QStringLiteral(", "));
        for (const QString& package : std::as_const(packages))
            if (!packageName.match(package).hasMatch())
                return {};
        return packages;
    }
    return {};
}

} // namespace

CodeSignatureCheck::Settings CodeSignatureCheck::Settings::installed()
{
    Settings settings;
    // The user's setting, else the machine's, else the key installed beside the root services' settings.
    QString keyFile = Preferences::value(signerKeySetting).toString();
    if (keyFile.isEmpty())
        keyFile = SystemSettings::read(SystemSettings::path()).value_or(SystemSettings {}).codeSigningKey;
    if (keyFile.isEmpty())
        keyFile
            = InstallLayout::productConfigDirectory(InstallLayout::prefixOf(InstallLayout::currentProgramDirectory()))
            + QStringLiteral("/trusted-signer.pub.pem");
    if (auto verifier = SignatureVerifier::fromPublicKeyFile(keyFile))
        settings.productSigner = std::move(*verifier);
    return settings;
}

CodeSignatureCheck::CodeSignatureCheck(Settings settings)
    : m_settings(std::move(settings))
{
}

std::optional<FileIdentity> CodeSignatureCheck::versionOf(const QString& path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return FileIdentity::of(info);
}

bool CodeSignatureCheck::isCodeSigned(const QString& path)
{
    const std::optional<FileIdentity> before = versionOf(path);
    if (!before)
        return false;
    {
        std::lock_guard guard(m_lock);
        if (const auto cached = m_verdicts.constFind(path);
            cached != m_verdicts.constEnd() && cached->version == *before)
            return cached->isSigned;
    }
    const bool isSigned = signedByProduct(path) || unchangedFromPackage(path);
    // A file replaced while it was checked gets no lasting answer.
    if (versionOf(path) != before)
        return false;
    std::lock_guard guard(m_lock);
    if (m_verdicts.size() >= cacheLimit)
        m_verdicts.clear();
    m_verdicts.insert(path, { *before, isSigned });
    return isSigned;
}

bool CodeSignatureCheck::signedByProduct(const QString& path) const
{
    return m_settings.productSigner
        && m_settings.productSigner->verify(path, CodeSignature::signaturePath(path)).has_value();
}

bool CodeSignatureCheck::unchangedFromPackage(const QString& path) const
{
    if (!isPlainPath(path))
        return false;
    const auto owner = Shell::run(m_settings.dpkg, { QStringLiteral("-S"), path }, m_settings.toolTimeout);
    if (!owner)
        return false;
    const QStringList packages = owningPackages(*owner, path);
    if (packages.isEmpty())
        return false;
    for (const QString& package : packages) {
        // Only what differs from the package is listed, each line ending in the file's path.
        const auto verified
            = Shell::run(m_settings.dpkg, { QStringLiteral("--verify"), package }, m_settings.toolTimeout);
        if (!verified)
            return false;
        for (const QString& line : verified->split(u'\n', Qt::SkipEmptyParts))
            if (line.endsWith(u' ' + path))
                return false;
    }
    return true;
}

} // namespace zarvo
