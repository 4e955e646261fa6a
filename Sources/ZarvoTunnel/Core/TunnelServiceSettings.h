#pragma once

#include "ZarvoRootService/ServiceSettings.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <expected>
#include <vector>

namespace zarvo {

// What ZarvoTunnel is told by its configuration file (JSON, root's own, default
// /etc/zarvo-client/tunnel.json) and its command line, the command line winning.
struct TunnelServiceSettings
{
    QString socketPath;
    QString trustedSignerKey; // PEM public key whose signatures admit clients
    QString userDataRootBase; // empty: users' data roots come from their homes
    QString stateDirectory;
    QString runtimeDirectory;
    QString openvpnProgram;
    QString openSSLModules;
    std::chrono::milliseconds livenessWindow {};

    static std::vector<ServiceSettingOption> options();
    static std::expected<TunnelServiceSettings, ServiceSettingsError> fromArguments(const QStringList& arguments);
};

} // namespace zarvo
