#pragma once

#include "ZarvoFoundation/Shell.h"
#include "ZarvoHelper/Core/HelperSettings.h"

#include <QString>

#include <functional>
#include <optional>
#include <sys/types.h>

// The endpoint agent, an outside product the helper drives through its own tools and the service manager.
// Every operation ends in (ok, detail): a snake_case code word or a tool's error text of at most 200
// characters. The helper keeps no state; the agent's files carry it.
namespace zarvo::WazuhControl {

struct Result
{
    bool ok = false;
    QString detail;
};

struct AgentKey
{
    QString id;
    QString name;
    bool operator==(const AgentKey&) const = default;
};

inline constexpr const char* unitName = "wazuh-agent";

// Status and service.
QString statusJSON(const HelperSettings& settings);
// Where an operation's lines go, each with its kind (a line's text without its details): the helper's log, or a
// caller's limit when any user may ask for the operation.
using LineSink = std::function<void(const QString& kind, const QString& line)>;
void writeToHelperLog(const QString& kind, const QString& line);
Shell::ToolStatus service(
    const HelperSettings& settings, const QString& action, const LineSink& log = writeToHelperLog);
Result serviceResult(const HelperSettings& settings, const QString& action, const LineSink& log = writeToHelperLog);
bool isRunning(const HelperSettings& settings);
// Makes the service manager restart the agent when it ends: a drop-in with "Restart=always" unless the unit
// or a drop-in already sets "Restart=". True only when it added one.
bool ensureKeepAlive(const HelperSettings& settings, const LineSink& log = writeToHelperLog);

// The trimmed text between the first "<name>" and the "</name>" after it; empty when either is missing.
QString firstTagValue(const QString& name, const QString& text);

// Untrusted input; a manager address is checked by isValidManagerAddress.
bool isValidAgentName(const QString& text);
bool isValidImportKey(const QString& text);
// A key line "id name address key": four fields apart by white space, an id of digits, a key of at least 32
// characters.
std::optional<AgentKey> agentKeyFields(const QString& line);

// What an import is handed: a key line, or one in base64 as the agent's console shows it. The identity it names
// and the base64 the import tool reads.
struct ImportedKey
{
    AgentKey identity;
    QString encoded;
};
std::optional<ImportedKey> importedKey(const QString& key);

// The agent's files as the status reads them: the first registration of client.keys, and the version
// VERSION.json names (empty when it names none).
std::optional<AgentKey> registeredAgent(const QString& clientKeys);
QString versionOf(const QString& versionFile);

// Manager address, keys and enrolment.
Result setManager(const HelperSettings& settings, const QString& address);
Result importKey(const HelperSettings& settings, const QString& key);
Result enroll(
    const HelperSettings& settings, const QString& manager, const QString& agentName, const QString& password);

// Installation from a package in the caller's data root, and removal. Only an agent this product installed
// (its marker says so) is ever removed.
Result install(const HelperSettings& settings, const QString& confinedPackage, uid_t owner);
Result uninstall(const HelperSettings& settings);
bool installedByProduct(const HelperSettings& settings);

} // namespace zarvo::WazuhControl
