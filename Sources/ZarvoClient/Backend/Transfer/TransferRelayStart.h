#pragma once

#include "ZarvoClient/Core/VPNSession.h"

#include <chrono>

namespace zarvo {

class QKDTransport;
class TunnelAddresses;

// Starting the relay client once a tunnel is up.
namespace TransferRelayStart {

inline constexpr int attempts = 20;

// For the active account (nothing without one): looks for the tunnel address (of the session's interface, else
// of any tunnel interface) up to 20 times, `interval` apart,
// then starts the client with the relay URL of that address and the stored QKD settings, or logs that it gave
// up. Returns at once; the looking runs on the client's thread, so both objects must outlive it.
void begin(QKDTransport& transport, TunnelAddresses& addresses, VPNSessionReader session,
    std::chrono::milliseconds interval = std::chrono::milliseconds(500));

} // namespace TransferRelayStart
} // namespace zarvo
