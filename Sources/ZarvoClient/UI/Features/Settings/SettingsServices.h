#pragma once

#include "ZarvoClient/Core/TunnelServiceInstallError.h"
#include "ZarvoClient/UI/Features/Settings/About/AboutCardServices.h"
#include "ZarvoClient/UI/Features/Settings/Permissions/PermissionsCardServices.h"
#include "ZarvoClient/UI/Features/Settings/SettingsFiles.h"

#include <expected>
#include <functional>

namespace zarvo {

// The two repairs of the connection card on the tunnel service.
class TunnelRepair
{
public:
    virtual ~TunnelRepair() = default;

    // Returns at once; the connection runtime resets the network and stops the tunnel in the background and
    // reports the outcome on the event bus.
    virtual void forceDisconnect() = 0;
    // Removes the saved VPN configuration, then takes the tunnel service down; `done` gets the outcome of
    // taking it down, on the GUI thread.
    virtual void removeConfiguration(std::function<void(std::expected<void, TunnelServiceInstallError>)> done) = 0;
    // Whether the tunnel service is installed, enabled and answering; `done` gets it on the GUI thread.
    virtual void checkService(std::function<void(bool running)> done) = 0;
};

// Location updates, as the privacy switches start and stop them. Each call returns at once.
class LocationSwitch
{
public:
    virtual ~LocationSwitch() = default;

    virtual void requestAuthorization() = 0;
    virtual void startIfPermitted() = 0;
    virtual void stop() = 0;
};

// What the settings cards call beyond the view-model and the preferences; the composition root binds the
// real services and outlives every page made over them.
struct SettingsServices
{
    TunnelRepair& tunnel;
    LocationSwitch& location;
    SettingsFiles& files;
    // Asks the desktop's notification service whether banners may be shown; answers through the logs.
    std::function<void()> requestBannerAuthorization;
    // The services of the Permissions and About cards, made for each page; a card whose services are not
    // given is left out.
    std::function<PermissionsCardServices()> permissions = {};
    std::function<AboutCardServices()> about = {};
};

} // namespace zarvo
