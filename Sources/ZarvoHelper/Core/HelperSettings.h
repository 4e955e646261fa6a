#pragma once

#include "ZarvoRootService/ServiceSettings.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <expected>
#include <vector>

namespace zarvo {

// What the helper is told by its configuration file (JSON, root's own) and its command line, the
// command line winning. Nothing here is a secret: the trusted signer is a public key file.
struct HelperSettings
{
    QString socketPath;
    QString trustedSignerKey; // PEM public key whose signatures admit clients
    QString userDataRootBase; // empty: users' data roots come from their homes
    QString applicationPath; // the installed client; its absence means the product was deleted
    QString jobDefinition; // the helper's service unit file
    QString agentFolder; // the endpoint agent's installation
    QString agentUnitFile;
    // System tools, by absolute path.
    QString systemctl;
    QString systemdRun;
    QString dpkg;
    QString dpkgDeb;
    QString ip;
    QString resolvectl;
    QString gpgv;
    QString stateFolder; // root's own (0700): password files, filtered profiles, staged packages
    QString packageRoot; // empty: packages go into "/"; else dpkg's --root
    QString productPackage; // the client's own package name
    QStringList openvpnPrograms; // the only openvpn executables the helper runs or counts as the product's
    QString tunnelRuntimeFolder; // the tunnel service's, whose openvpn processes the reset ends too
    QString agentKeyring; // the agent vendor's public keyring that agent packages must be signed by; empty: none
    QString agentMarker; // present while the agent is one this product installed
    QString tunnelSocketUnit; // the tunnel service's systemd socket unit, which the helper switches on and off
    QString userLogFolder; // root's own: the log of the openvpn the helper runs for each user, a folder per user
    QString drivePackage; // the drive window's package, which depends on the client's and goes with it
    int secondLengthMs = 1000; // tests shorten the helper's fixed delays, grace periods and tool time limits

    std::chrono::milliseconds seconds(double count) const
    {
        return std::chrono::milliseconds(static_cast<qint64>(count * secondLengthMs));
    }

    static std::vector<ServiceSettingOption> options();
    static std::expected<HelperSettings, ServiceSettingsError> fromArguments(const QStringList& arguments);
};

} // namespace zarvo
