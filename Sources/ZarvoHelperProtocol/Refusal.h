#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace zarvo {

// Why a root service (the helper, the tunnel service) refused a call, as the code word of its reply; the
// last three are the client's own, for calls that never got an answer. The words cross the process boundary:
// fixed, never reused for another meaning.
enum class Refusal {
    notAuthorized,
    pathOutsideSandbox,
    symlinkRedirect,
    alreadyRunning,
    unreadable,
    configUnreadable,
    configMissing,
    startFailed,
    helperNotInstalled,
    helperNotRunning,
    helperPermissionDenied,
    namespacedClient,
    openvpnMissing,
    openvpnUntrusted,
    wazuhNotInstalled,
    packageUntrusted,
    packageWrongSigner,
    packageSignatureUnreadable,
    packageWrongIdentifier,
    packageWrongVersion,
    packageNotNewer,
    packageMissing,
    agentKeyringMissing,
    installFailed,
    invalidAddress,
    importFailed,
    noServerBlock,
    tooManyQuestions,
    tooManyCalls,
    mainThread,
    helperTimeout,
    helperRequiresApproval,
    // The tunnel service's own.
    unknownMethod,
    tunnelInUse,
    tunnelNotConfigured,
    tunnelConfigIncomplete,
    tunnelConfigNotStored,
    tunnelConfigUnusable,
    tunnelLogUnavailable,
    tunnelNotConnected,
};

// The one table of those words and the text the person reads for each.
namespace Refusals {

QString word(Refusal refusal);
// Exact, case-sensitive match.
std::optional<Refusal> fromWord(QStringView word);
// The text of a word; none for a word outside the table or one the table gives no text (the caller's
// own fallback then names it).
std::optional<QString> text(QStringView word);

} // namespace Refusals

} // namespace zarvo
