#pragma once

#include <QString>

#include <optional>

// Whether the endpoint agent's package can be verified on this computer: the helper installs it only when it
// is signed by the vendor keyring the machine's settings name, and none ships with the product.
namespace zarvo::AgentPackageTrust {

// What is missing, in words with the administrator's next step; none when the keyring is configured and there.
// `settingsFile` is the machine's settings file, `keyring` its agent_keyring value.
std::optional<QString> problem(const QString& settingsFile, const QString& keyring, bool keyringExists);
// The same for this computer, read from its settings file.
std::optional<QString> currentProblem();

} // namespace zarvo::AgentPackageTrust
