#include "ZarvoHelperProtocol/HelperError.h"

#include <array>
#include <utility>

namespace zarvo {

namespace {

const char* const notInstalledText
    = "The Zarvo background service is not installed. Endpoint security cannot be installed until it is.";
const char* const notRunningText
    = "The Zarvo background service is not running. Install it from Settings, under Permissions.";
const char* const permissionDeniedText
    = "This app is not allowed to use the Zarvo background service. Reinstall Zarvo Client.";

} // namespace

HelperError::HelperError(Kind kind, int installed, int expected, QString word)
    : m_kind(kind)
    , m_installed(installed)
    , m_expected(expected)
    , m_word(std::move(word))
{
}

HelperError HelperError::protocolMismatch(int installed, int expected)
{
    return HelperError(Kind::protocolMismatch, installed, expected, {});
}

HelperError HelperError::refused(QString word)
{
    return HelperError(Kind::refused, 0, 0, std::move(word));
}

HelperError HelperError::notInstalled()
{
    return HelperError(Kind::notInstalled, 0, 0, {});
}
HelperError HelperError::notRunning()
{
    return HelperError(Kind::notRunning, 0, 0, {});
}
HelperError HelperError::permissionDenied()
{
    return HelperError(Kind::permissionDenied, 0, 0, {});
}

HelperError HelperError::fromConnectionFailure(const QString& text)
{
    const QString lower = text.toLower();
    if (lower.contains(QLatin1String("not signed")) || lower.contains(QLatin1String("permission")))
        return permissionDenied();
    if (lower.contains(QLatin1String("could not")) || lower.contains(QLatin1String("no such")))
        return notInstalled();
    return notRunning();
}

QString HelperError::description() const
{
    switch (m_kind) {
    case Kind::protocolMismatch:
        return QStringLiteral("The background service is running an older version (v%1, expected v%2). It needs to be "
                              "restarted — use Install in Settings, under Permissions.")
            .arg(m_installed)
            .arg(m_expected);
    case Kind::refused:
        return message(m_word);
    case Kind::notInstalled:
        return QString::fromUtf8(notInstalledText);
    case Kind::notRunning:
        return QString::fromUtf8(notRunningText);
    case Kind::permissionDenied:
        return QString::fromUtf8(permissionDeniedText);
    }
    return {};
}

QString HelperError::message(const QString& word)
{
    static const std::array<std::pair<const char*, const char*>, 21> texts { {
        { "not_authorized", "An administrator must allow this." },
        { "helper_not_installed", notInstalledText },
        { "helper_not_running", notRunningText },
        { "helper_permission_denied", permissionDeniedText },
        { "already_running", "A tunnel is already running." },
        { "path_outside_sandbox", "The configuration file is outside the Zarvo data directory and was refused." },
        { "openvpn_missing", "The bundled OpenVPN binary is missing from the app. Reinstall Zarvo Client." },
        { "openvpn_untrusted", "The bundled OpenVPN binary failed its signature check and was not run." },
        { "wazuh_not_installed", "The security agent is not installed on this Mac." },
        { "package_untrusted", "The downloaded package failed its signature check and was not installed." },
        { "package_wrong_signer", "The downloaded package failed its signature check and was not installed." },
        { "package_signature_unreadable",
            "The downloaded package's signature could not be read, so it was not installed." },
        { "package_wrong_identifier", "The downloaded package is not the one it should be, so it was not installed." },
        { "package_wrong_version",
            "The downloaded package's signature does not vouch for its version, so it was not installed." },
        { "package_not_newer",
            "The downloaded package is not newer than the installed Zarvo Client, so it was not installed." },
        { "package_missing", "The security agent package could not be found after downloading." },
        { "agent_keyring_missing",
            "The security agent package cannot be verified: no vendor keyring is configured on this computer. An "
            "administrator must install the agent vendor's keyring and name it as agent_keyring in "
            "/etc/zarvo-client/client.conf." },
        { "install_failed", "The security agent package could not be installed." },
        { "invalid_address", "That manager address is not valid." },
        { "import_failed", "The registration key from your administrator was refused by the security agent." },
        { "no_server_block", "The security agent's configuration has no manager block to update." },
    } };
    for (const auto& [known, text] : texts) {
        if (word == QLatin1String(known))
            return QString::fromUtf8(text);
    }
    return QStringLiteral("The VPN connection could not be started (") + word + QStringLiteral(").");
}

} // namespace zarvo
