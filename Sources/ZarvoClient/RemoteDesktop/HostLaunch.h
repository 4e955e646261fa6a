#pragma once

#include "ZarvoClient/RemoteDesktop/RemoteAccess.h"
#include "ZarvoClient/RemoteDesktop/RemoteDesktopError.h"

#include <chrono>
#include <expected>

namespace zarvo {

class RDPSession;

// Shares this screen for an accepted request: the shadow server on 127.0.0.1 only, joined to the relay by a
// bridge, both handed to the session, which stops them at tear-down (the server is reaped within 5 s, else
// killed). Blocks until the server takes the link or `startLimit` passes. The session owns the relay socket
// from here on, also on failure (it is then closed).
std::expected<void, RemoteDesktopError> startHost(RDPSession& session, int relaySocket,
    const RemoteAccess::ProgramPlaces& places = RemoteAccess::ProgramPlaces::installed(),
    std::chrono::milliseconds startLimit = std::chrono::seconds(15));

// Shares this screen for an accepted request on a Wayland desktop: the monitor the user shares through the
// desktop portal goes to the relay as JPEG frames, after the line that says so, and the capture is handed to the
// session, which ends it at tear-down (portal session closed, stream destroyed); a desktop that stops sharing by
// itself ends the session on both sides, with a notice. Blocks until the stream runs,
// the user declines or `portalLimit` passes. The session owns the relay socket from here on, also on failure.
std::expected<void, RemoteDesktopError> startFrameHost(
    RDPSession& session, int relaySocket, std::chrono::milliseconds portalLimit = std::chrono::minutes(2));

} // namespace zarvo
