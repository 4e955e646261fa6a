#pragma once

#include <QString>
#include <QStringList>

#include <expected>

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

    static std::expected<HelperSettings, QString> fromArguments(const QStringList& arguments);
};

} // namespace zarvo
