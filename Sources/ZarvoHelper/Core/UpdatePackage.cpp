#include "ZarvoHelper/Core/UpdatePackage.h"

#include "ZarvoFoundation/Shell.h"
#include "ZarvoHelper/Core/HelperLog.h"
#include "ZarvoHelperProtocol/Refusal.h"
#include "ZarvoRootService/CodeSignature.h"
#include "ZarvoRootService/NoFollowFile.h"

namespace zarvo::UpdatePackage {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::seconds fieldLimit(30);
constexpr std::chrono::seconds installLimit(600);

Refusal refusalFor(NoFollowFile::OpenError error)
{
    switch (error.code) {
    case NoFollowFile::OpenError::Code::linkInPath:
        return Refusal::symlinkRedirect;
    case NoFollowFile::OpenError::Code::wrongOwner:
        return Refusal::packageUntrusted;
    default:
        return Refusal::packageMissing;
    }
}

bool isUnreadableSignature(SignatureError error)
{
    return error.code == SignatureError::Code::signatureMissing
        || error.code == SignatureError::Code::signatureNotRegular
        || error.code == SignatureError::Code::signatureUnreadable;
}

} // namespace

QStringList dpkgRootArguments(const HelperSettings& settings)
{
    if (settings.packageRoot.isEmpty())
        return {};
    return { QStringLiteral("--root=") + settings.packageRoot };
}

std::expected<StagingFolder, Refusal> stage(
    const HelperSettings& settings, const SignatureVerifier& verifier, const QString& confinedPath, uid_t owner)
{
    const auto refuse = [&confinedPath](Refusal refusal, const QString& why) {
        HelperLog::write(QStringLiteral("helper: refusing to install ") + confinedPath + QStringLiteral(": ") + why);
        return std::unexpected(refusal);
    };
    const auto package = NoFollowFile::openOwnedFile(confinedPath, owner);
    if (!package)
        return refuse(refusalFor(package.error()), package.error().description());
    auto staged = StagingFolder::create(settings.stateFolder, QStringLiteral("zarvo-pkg-"));
    if (!staged)
        return refuse(Refusal::packageUntrusted, QStringLiteral("the package cannot be staged"));
    if (!staged->copyInto(package->get(), QLatin1String(stagedName)))
        return refuse(Refusal::packageUntrusted, QStringLiteral("the package cannot be copied"));
    const auto signature = NoFollowFile::openOwnedFile(CodeSignature::signaturePath(confinedPath), owner);
    if (!signature || !staged->copyInto(signature->get(), CodeSignature::signaturePath(QLatin1String(stagedName))))
        return refuse(Refusal::packageSignatureUnreadable, QStringLiteral("could not read the package signature"));

    const QString copy = staged->file(QLatin1String(stagedName));
    const auto identity = verifier.verify(copy, CodeSignature::signaturePath(copy));
    if (!identity && isUnreadableSignature(identity.error()))
        return refuse(Refusal::packageSignatureUnreadable, QStringLiteral("could not read the package signature"));
    if (!identity)
        return refuse(Refusal::packageUntrusted,
            QStringLiteral("package is not signed by our team: ") + identity.error().description());
    if (identity->identifier != QLatin1String(signingIdentifier))
        return refuse(Refusal::packageUntrusted,
            QStringLiteral("package is signed for ") + identity->identifier
                + QStringLiteral(", not as an update package"));

    const auto field = Shell::runForStatus(
        settings.dpkgDeb, { QStringLiteral("--field"), copy, QStringLiteral("Package") }, fieldLimit);
    const QString name = field.out.trimmed();
    if (!field.succeeded() || name != settings.productPackage)
        return refuse(Refusal::packageWrongIdentifier,
            QStringLiteral("package identifier is ") + (name.isEmpty() ? QStringLiteral("unreadable") : name)
                + QStringLiteral(", not ours"));
    const auto versionField = Shell::runForStatus(
        settings.dpkgDeb, { QStringLiteral("--field"), copy, QStringLiteral("Version") }, fieldLimit);
    const QString version = versionField.out.trimmed();
    if (!versionField.succeeded() || version.isEmpty())
        return refuse(Refusal::packageWrongVersion, QStringLiteral("the package's version is unreadable"));
    // The signature vouches for the version too: an older package, signed in its day, cannot pass as new.
    if (identity->version != version)
        return refuse(Refusal::packageWrongVersion,
            QStringLiteral("the package is version ") + version + QStringLiteral(", its signature names ")
                + (identity->version.isEmpty() ? QStringLiteral("none") : identity->version));
    if (const auto installed = installedVersion(settings)) {
        const auto newer = Shell::runForStatus(settings.dpkg,
            { QStringLiteral("--compare-versions"), version, QStringLiteral("gt"), *installed }, fieldLimit);
        if (!newer.succeeded())
            return refuse(Refusal::packageNotNewer,
                QStringLiteral("version ") + version + QStringLiteral(" is not newer than the installed ")
                    + *installed);
    }
    return std::move(*staged);
}

QStringList dpkgInstallArguments(const HelperSettings& settings, const QString& package)
{
    return dpkgRootArguments(settings)
        + QStringList { QStringLiteral("--force-confdef"), QStringLiteral("--force-confold"), QStringLiteral("-i"),
              package };
}

std::optional<QString> installedVersion(const HelperSettings& settings)
{
    const auto status = Shell::runForStatus(settings.dpkg,
        dpkgRootArguments(settings) + QStringList { QStringLiteral("--status"), settings.productPackage }, fieldLimit);
    if (!status.succeeded())
        return std::nullopt;
    return installedVersionFromStatus(status.out);
}

std::optional<QString> installedVersionFromStatus(const QString& status)
{
    bool installed = false;
    QString version;
    for (const QString& line : status.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Status:")))
            installed = line.trimmed().endsWith(QLatin1String(" installed"));
        else if (line.startsWith(QLatin1String("Version:")))
            version = line.mid(8).trimmed();
    }
    return installed && !version.isEmpty() ? std::optional(version) : std::nullopt;
}

void install(const HelperSettings& settings, const StagingFolder& staged)
{
    const QStringList arguments = QStringList { QStringLiteral("--collect"), QStringLiteral("--wait"),
        QStringLiteral("--quiet"), QStringLiteral("--"), settings.dpkg }
        + dpkgInstallArguments(settings, staged.file(QLatin1String(stagedName)));
    const auto outcome = Shell::runForStatus(settings.systemdRun, arguments, installLimit);
    HelperLog::write(QStringLiteral("helper: installer finished ")
        + (outcome.succeeded() ? QStringLiteral("successfully") : QStringLiteral("with an error")));
}

} // namespace zarvo::UpdatePackage
