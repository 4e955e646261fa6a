#pragma once

#include "ZarvoClient/Core/BackendConnectError.h"
#include "ZarvoClient/Core/ConnectionData.h"
#include "ZarvoClient/Core/GatewayListing.h"
#include "ZarvoClient/Core/ProfileRecord.h"
#include "ZarvoClient/Core/VPNStatusStore.h"
#include "ZarvoPlatform/TunnelProviderManager.h"

#include <QList>
#include <QString>

#include <expected>
#include <functional>
#include <optional>

namespace zarvo {

// A status of the tunnel service and why: why a tunnel that was up is reasserting, or why it ended when nobody
// stopped it; empty otherwise.
using TunnelStatusObserver = std::function<void(NEVPNStatus status, const QString& reason)>;

// What the connection's view-model needs of the back end. The calls marked blocking wait on helpers or the
// tunnel service, so the view-model makes them on its own worker thread; the others answer at once.
class ConnectionServices
{
public:
    virtual ~ConnectionServices() = default;

    virtual Gateways::Listing gateways() = 0;
    virtual QList<VPNStatusRecord> checkLogs() = 0;
    // The management channel's handshake is complete.
    virtual bool isTowerConnected() = 0;
    // Calls `opened` on the GUI thread each time the management channel completes a handshake from now on.
    virtual void observeTowerOpened(std::function<void()> opened) = 0;
    // The tunnel service's status as last known; asks no one.
    virtual NEVPNStatus tunnelStatus() = 0;
    // Loads the tunnel service's status, then calls `primed` and, with every status it reports from then
    // on, `changed`; both on the GUI thread.
    virtual void observeTunnelStatus(std::function<void()> primed, TunnelStatusObserver changed) = 0;

    // Blocking.
    virtual std::expected<void, BackendConnectError> connect(
        const ProfileRecord& profile, const std::optional<QString>& oneTimeCode)
        = 0;
    // Blocking: stops the tunnel; true when it stopped in time and no newer transition overtook the stop.
    virtual bool disconnect() = 0;
    // Blocking.
    virtual ConnectionData connectionData() = 0;
    // Blocking: reads the recorded aliases.
    virtual QString companyAlias(const QString& companyName) = 0;
    virtual void startTransferRelay() = 0;
    virtual void stopTransferRelay() = 0;
    // Blocking.
    virtual bool selectGateway(const QString& name) = 0;
};

} // namespace zarvo
