#pragma once

#include "ZarvoHelper/Core/HelperSettings.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <sys/types.h>

namespace zarvo {

// Where the endpoint agent keeps its tools and files, and the careful ways the helper changes them.
class WazuhFiles final
{
public:
    explicit WazuhFiles(const HelperSettings& settings)
        : m_folder(settings.agentFolder)
    {
    }

    QString control() const { return m_folder + QStringLiteral("/bin/wazuh-control"); }
    QString manageAgents() const { return m_folder + QStringLiteral("/bin/manage_agents"); }
    QString agentAuth() const { return m_folder + QStringLiteral("/bin/agent-auth"); }
    QString config() const { return m_folder + QStringLiteral("/etc/ossec.conf"); }
    QString configBackup() const { return config() + QStringLiteral(".zarvo-bak"); }
    QString clientKeys() const { return m_folder + QStringLiteral("/etc/client.keys"); }
    QString authPassword() const { return m_folder + QStringLiteral("/etc/authd.pass"); }
    QString versionFile() const { return m_folder + QStringLiteral("/VERSION.json"); }

    // The control tool is there and executable.
    bool isInstalled() const;

    // The file as UTF-8, empty when it cannot be read; `ok` tells the two apart.
    QString readText(const QString& path, bool* ok = nullptr) const;
    // A new file with the mode, never through a link; false when anything is in the way.
    bool writeNew(const QString& path, const QByteArray& bytes, mode_t mode) const;
    // Replaces the file in one step (a reader sees the old or the new text), keeping its owner, group and mode.
    bool replaceKeepingOwner(const QString& path, const QByteArray& bytes) const;

private:
    QString m_folder;
};

} // namespace zarvo
