#pragma once

#include "ZarvoClient/Accounts/AccountRecord.h"
#include "ZarvoClient/Backend/Connection/ProfileRecord.h"
#include "ZarvoClient/Core/VPNStatusStore.h"

#include <QList>
#include <QString>

#include <optional>

namespace zarvo {

// What the view-model loads after start-up and whenever accounts or profiles change; read from disk on demand.
struct StartupPayload
{
    QList<ProfileRecord> profiles;
    QList<AccountRecord> accounts;
    std::optional<AccountRecord> activeAccount;
    std::optional<ProfileRecord> selectedProfile;
    QString editEmail; // the selected-profile file as stored; its first line is the remembered e-mail address
    QString currentVOSKServer;
    bool isLibOQSAvailable = false;
    QString libOQSDiagnostics;

    static StartupPayload load();

    // The active account's profile when it has a path (none when no profile has it), else the remembered
    // one, else the first.
    static std::optional<ProfileRecord> resolveSelectedProfile(const QList<ProfileRecord>& profiles,
        const std::optional<ProfileRecord>& persisted, const std::optional<QString>& activeProfilePath);

    // The current status record alone, or every profile "DISCONNECTED" when there is none.
    static QList<VPNStatusRecord> connectionStatuses();
};

} // namespace zarvo
