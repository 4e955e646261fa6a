#include "ZarvoClient/Core/AgentPackageTrust.h"

#include "ZarvoFoundation/SystemSettings.h"

#include <QFileInfo>

namespace zarvo::AgentPackageTrust {

std::optional<QString> problem(const QString& settingsFile, const QString& keyring, bool keyringExists)
{
    if (keyring.isEmpty())
        return QStringLiteral("The endpoint agent's package cannot be verified, so it will not be installed: no "
                              "vendor keyring is configured. An administrator must install the agent vendor's "
                              "OpenPGP keyring (for example in /usr/share/keyrings/) and name it as agent_keyring "
                              "in %1.")
            .arg(settingsFile);
    if (!keyringExists)
        return QStringLiteral("The endpoint agent's package cannot be verified, so it will not be installed: the "
                              "vendor keyring %1 named in %2 is missing. An administrator must install the agent "
                              "vendor's OpenPGP keyring there.")
            .arg(keyring, settingsFile);
    return std::nullopt;
}

std::optional<QString> currentProblem()
{
    const QString file = SystemSettings::path();
    const auto settings = SystemSettings::read(file);
    if (!settings)
        return settings.error().description()
            + QStringLiteral(" The endpoint agent's package cannot be verified until an administrator repairs it.");
    return problem(file, settings->agentKeyring, QFileInfo(settings->agentKeyring).isFile());
}

} // namespace zarvo::AgentPackageTrust
