#pragma once

#include <QString>
#include <QStringList>

namespace zarvo::OpenVPNCapability {

// What the tunnel can offer for post-quantum key exchange, as the tunnel service says of the openvpn it runs with
// the OpenSSL provider it loads into it.
struct Report
{
    QString binaryPath; // what runs the tunnel
    bool isBundled = false;
    QString version;
    QStringList postQuantumGroups; // sorted
    bool probeSucceeded = false;

    // The sentence shown on the settings page.
    QString summary() const;
    bool operator==(const Report&) const = default;
};

} // namespace zarvo::OpenVPNCapability
