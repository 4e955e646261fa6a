#pragma once

#include "ZarvoClient/Backend/Accounts/AccountRecord.h"
#include "ZarvoClient/Backend/BackendConnectError.h"
#include "ZarvoClient/Backend/Connection/Gateways.h"
#include "ZarvoClient/Backend/Connection/ProfileRecord.h"
#include "ZarvoClient/Backend/Connection/VPNRuntime.h"
#include "ZarvoClient/Backend/Management/EnrollmentAnswer.h"
#include "ZarvoClient/Backend/StartupPayload.h"
#include "ZarvoClient/UI/Features/Assistant/AssistantServices.h"
#include "ZarvoClient/UI/Features/RemoteDesktop/RemoteDesktopServices.h"
#include "ZarvoClient/UI/Features/Transfer/TransferServices.h"
#include "ZarvoPlatform/TunnelProviderManager.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <expected>
#include <functional>
#include <optional>

namespace zarvo {

// What the view-model needs of the back end. The calls marked blocking wait on helpers or the tunnel
// service, so the view-model makes them on its own worker thread; the others answer at once.
class AppServices
{
public:
    virtual ~AppServices() = default;

    // Runs the back end's start-up sequence; `finished` may be called on any thread.
    virtual void bootstrap(std::function<void()> finished) = 0;
    virtual StartupPayload mainAppVariables() = 0;
    virtual Gateways::Listing gateways() = 0;
    virtual QList<VPNStatusRecord> checkLogs() = 0;
    // The management channel's handshake is complete.
    virtual bool isTowerConnected() = 0;
    // The tunnel service's status as last known; asks no one.
    virtual NEVPNStatus tunnelStatus() = 0;
    // Loads the tunnel service's status, then calls `primed` and, with every status it reports from then
    // on, `changed`; both on the GUI thread.
    virtual void observeTunnelStatus(std::function<void()> primed, std::function<void(NEVPNStatus)> changed) = 0;

    // Blocking.
    virtual std::expected<void, BackendConnectError> connect(
        const ProfileRecord& profile, const std::optional<QString>& oneTimeCode)
        = 0;
    // Blocking: stops the tunnel; true when it stopped in time and no newer transition overtook the stop.
    virtual bool disconnect() = 0;
    // Blocking.
    virtual ConnectionData connectionData() = 0;
    // Blocking: the session time of the running tunnel's log, "HH:mm:ss".
    virtual QString sessionDuration() = 0;
    virtual void startTransferRelay() = 0;
    virtual void stopTransferRelay() = 0;

    // Blocking.
    virtual bool setActiveAccount(const AccountRecord& account) = 0;
    virtual void connectActiveAccount() = 0;
    virtual bool removeAccount(const QString& email, const QString& company) = 0;
    virtual bool selectGateway(const QString& name) = 0;
    // Blocking: the result, or the text of the refusal.
    virtual std::expected<EnrollmentResult, QString> enroll(
        const QString& email, const QString& enrollmentToken, const QString& companyName)
        = 0;

    // The peer transfer's own services.
    virtual TransferServices& transferServices() = 0;
    // The assistant's own services.
    virtual AssistantServices& assistantServices() = 0;
    // The remote desktop's own services.
    virtual RemoteDesktopServices& remoteDesktopServices() = 0;
};

} // namespace zarvo
