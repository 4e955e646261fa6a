#pragma once

#include "ZarvoClient/Backend/RegisteredServices.h"

namespace zarvo {

// What the back end's start-up and shutdown drive, one call per step; the composition root answers with
// the real services.
class LaunchServices
{
public:
    virtual ~LaunchServices() = default;

    virtual void reconcileTunnel() = 0;
    virtual void startEndpointProtection() = 0;
    virtual void startLocation() = 0;
    virtual void rearmScanSchedule(const ScanSchedule& schedule) = 0;
    virtual void connectManagement() = 0;
    // Returns when the launch auto-connect has connected, given up or reported.
    virtual void runAutoConnect(bool restoringAfterUpdate) = 0;

    virtual void stopLogWatcher() = 0;
    virtual void stopTrafficMonitor() = 0;
    virtual void stopFileReceive() = 0;
    virtual void stopEndpointMonitor() = 0;
    virtual void disconnectRemoteDesktop() = 0;
    virtual void disconnectManagement() = 0;
};

} // namespace zarvo
