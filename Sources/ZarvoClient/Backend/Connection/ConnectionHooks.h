#pragma once

#include <functional>

namespace zarvo {

// What the connection runtime tells neighbouring subsystems, and the helper's network reset; the
// composition root fills in what exists. An empty function is skipped.
struct ConnectionHooks
{
    std::function<void()> tunnelStarted {}; // the transfer relay may start
    std::function<void()> vpnConnected {}; // the endpoint agent applies its manager address
    std::function<void()> disconnecting {}; // the peer-transfer listener stops
    std::function<void()> sessionEnded {}; // the endpoint agent forgets the manager it applied
    std::function<void()> networkReset {}; // the helper's forced reset; blocking, bounded in time
    std::function<bool()> updateUnderWay {}; // a new version is being installed, which restarts the tunnel service
};

} // namespace zarvo
