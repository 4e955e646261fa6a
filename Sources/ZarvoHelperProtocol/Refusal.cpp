#include "ZarvoHelperProtocol/Refusal.h"

#include <array>

namespace zarvo {

namespace {

struct RefusalRow
{
    Refusal refusal;
    const char16_t* word;
    const char* text; // null: no text of its own
};

constexpr const char* packageRefused = "The downloaded package failed its signature check and was not installed.";

// Order is not part of the protocol; the words are.
constexpr std::array<RefusalRow, 40> refusalRows { {
    { Refusal::notAuthorized, u"not_authorized", "An administrator must allow this." },
    { Refusal::pathOutsideSandbox, u"path_outside_sandbox",
        "That path is outside Zarvo Client's own directory and was refused." },
    { Refusal::symlinkRedirect, u"symlink_redirect", nullptr },
    { Refusal::alreadyRunning, u"already_running", "That is already running." },
    { Refusal::unreadable, u"unreadable", "The file could not be read." },
    { Refusal::configUnreadable, u"config_unreadable", "The agent's configuration file could not be read." },
    { Refusal::configMissing, u"config_missing", nullptr },
    { Refusal::startFailed, u"start_failed", nullptr },
    { Refusal::helperNotInstalled, u"helper_not_installed",
        "The Zarvo background service is not installed. Endpoint security cannot be installed until it is." },
    { Refusal::helperNotRunning, u"helper_not_running",
        "The Zarvo background service is not running. Install it from Settings, under Permissions." },
    { Refusal::helperPermissionDenied, u"helper_permission_denied",
        "This app is not allowed to use the Zarvo background service. Reinstall Zarvo Client." },
    { Refusal::namespacedClient, u"namespaced_client",
        "The Zarvo background service does not serve Zarvo Client inside a sandbox or container. Start Zarvo "
        "Client from your desktop session." },
    { Refusal::openvpnMissing, u"openvpn_missing",
        "The OpenVPN program is missing. Reinstall the zarvo-client and openvpn packages." },
    { Refusal::openvpnUntrusted, u"openvpn_untrusted",
        "The OpenVPN program failed its check and was not run. Reinstall the zarvo-client and openvpn packages." },
    { Refusal::wazuhNotInstalled, u"wazuh_not_installed", "The security agent is not installed on this computer." },
    { Refusal::packageUntrusted, u"package_untrusted", packageRefused },
    { Refusal::packageWrongSigner, u"package_wrong_signer", packageRefused },
    { Refusal::packageSignatureUnreadable, u"package_signature_unreadable",
        "The downloaded package's signature could not be read, so it was not installed." },
    { Refusal::packageWrongIdentifier, u"package_wrong_identifier",
        "The downloaded package is not the one it should be, so it was not installed." },
    { Refusal::packageWrongVersion, u"package_wrong_version",
        "The downloaded package's signature does not vouch for its version, so it was not installed." },
    { Refusal::packageNotNewer, u"package_not_newer",
        "The downloaded package is not newer than the installed Zarvo Client, so it was not installed." },
    { Refusal::packageMissing, u"package_missing", "The security agent package could not be found after downloading." },
    { Refusal::agentKeyringMissing, u"agent_keyring_missing",
        "The security agent package cannot be verified: no vendor keyring is configured on this computer. An "
        "administrator must install the agent vendor's keyring and name it as agent_keyring in "
        "/etc/zarvo-client/client.conf." },
    { Refusal::installFailed, u"install_failed", "The security agent package could not be installed." },
    { Refusal::invalidAddress, u"invalid_address", "That manager address is not valid." },
    { Refusal::importFailed, u"import_failed",
        "The registration key from your administrator was refused by the security agent." },
    { Refusal::noServerBlock, u"no_server_block",
        "The security agent's configuration has no manager block to update." },
    { Refusal::tooManyQuestions, u"too_many_questions",
        "Two of your requests are already waiting for an administrator's approval. Answer or cancel them, then "
        "try again." },
    { Refusal::tooManyCalls, u"too_many_calls",
        "The Zarvo background service is still working on your earlier requests. Try again once they are done." },
    { Refusal::mainThread, u"main_thread", nullptr },
    { Refusal::helperTimeout, u"helper_timeout", nullptr },
    { Refusal::helperRequiresApproval, u"helper_requires_approval", nullptr },
    { Refusal::unknownMethod, u"unknown_method",
        "The VPN service does not know that request. Install the same version of Zarvo Client and its service." },
    { Refusal::tunnelInUse, u"tunnel_in_use",
        "Another user's VPN is connected on this computer. It must be disconnected before you can connect." },
    { Refusal::tunnelNotConfigured, u"tunnel_not_configured",
        "No VPN configuration is saved yet. Press connect again to save one." },
    { Refusal::tunnelConfigIncomplete, u"tunnel_config_incomplete",
        "The VPN configuration was incomplete, so it was not saved. Press connect again." },
    { Refusal::tunnelConfigNotStored, u"tunnel_config_not_stored",
        "The VPN service could not store the configuration. Check that the disk is not full, then connect again." },
    { Refusal::tunnelConfigUnusable, u"tunnel_config_unusable",
        "The saved VPN configuration names no profile or log. Press connect again to replace it." },
    { Refusal::tunnelLogUnavailable, u"tunnel_log_unavailable",
        "The VPN service could not open the tunnel log, so it did not connect." },
    { Refusal::tunnelNotConnected, u"tunnel_not_connected", "The VPN is not connected." },
} };

const RefusalRow* refusalRow(QStringView word)
{
    for (const RefusalRow& row : refusalRows)
        if (word == QStringView(row.word))
            return &row;
    return nullptr;
}

} // namespace

QString Refusals::word(Refusal refusal)
{
    for (const RefusalRow& row : refusalRows)
        if (row.refusal == refusal)
            return QString::fromUtf16(row.word);
    return {};
}

std::optional<Refusal> Refusals::fromWord(QStringView word)
{
    const RefusalRow* row = refusalRow(word);
    return row ? std::optional(row->refusal) : std::nullopt;
}

std::optional<QString> Refusals::text(QStringView word)
{
    const RefusalRow* row = refusalRow(word);
    if (!row || !row->text)
        return std::nullopt;
    return QString::fromUtf8(row->text);
}

} // namespace zarvo
