#pragma once

#include "ZarvoClient/Core/StartupPayload.h"

#include <QList>
#include <QString>

#include <optional>

// Reads the start-up payload from disk on demand.
namespace zarvo::StartupPayloadLoader {

StartupPayload load();

// The active account's profile when it has a path (none when no profile has it), else the remembered
// one, else the first.
std::optional<ProfileRecord> resolveSelectedProfile(const QList<ProfileRecord>& profiles,
    const std::optional<ProfileRecord>& persisted, const std::optional<QString>& activeProfilePath);

// The current status record alone, or every profile "DISCONNECTED" when there is none.
QList<VPNStatusRecord> connectionStatuses();

} // namespace zarvo::StartupPayloadLoader
