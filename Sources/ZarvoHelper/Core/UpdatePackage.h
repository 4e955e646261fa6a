#pragma once

#include "ZarvoHelper/Core/HelperSettings.h"
#include "ZarvoHelper/Core/StagingFolder.h"
#include "ZarvoHelperProtocol/Refusal.h"

#include <QString>

#include <expected>
#include <optional>
#include <sys/types.h>

namespace zarvo {

class SignatureVerifier;

// An update package the client hands over: copied with its signature "<path>.sig" into a staging folder
// of the helper's own, and only that copy is checked and installed.
namespace UpdatePackage {

inline constexpr const char* signingIdentifier = "com.tessarivane.vpn.client.pkg";
inline constexpr const char* stagedName = "package.deb";

// The staged, checked copy; or the refusal (packageMissing, symlinkRedirect, packageSignatureUnreadable,
// packageUntrusted, packageWrongIdentifier, packageWrongVersion when its signature does not name the
// package's own version, packageNotNewer when that version is not newer than the installed product's),
// logged with the reason.
std::expected<StagingFolder, Refusal> stage(
    const HelperSettings& settings, const SignatureVerifier& verifier, const QString& confinedPath, uid_t owner);

// The version of the installed product package, as dpkg reports it; empty when it is not installed.
std::optional<QString> installedVersion(const HelperSettings& settings);
// The same from the text `dpkg --status` prints: the "Version:" field when the "Status:" field ends in
// " installed". Continuation lines (starting with a blank) are a field's text, never a field.
std::optional<QString> installedVersionFromStatus(const QString& status);

// "--root=<package root>" when the settings name one.
QStringList dpkgRootArguments(const HelperSettings& settings);
// dpkg's arguments to install `package` with no one to answer: settings an administrator changed are kept when
// the package changes them too (dpkg would otherwise ask, and fail with nobody at a terminal).
QStringList dpkgInstallArguments(const HelperSettings& settings, const QString& package);

// Runs dpkg on the staged copy outside the helper's own unit (the package's scripts restart the helper)
// and logs how it ended.
void install(const HelperSettings& settings, const StagingFolder& staged);

} // namespace UpdatePackage
} // namespace zarvo
