#pragma once

namespace zarvo {

// What the connection runtime announces at each change of its tunnel, as the vpnStatus event.
// ConnectionViewModel maps it onto the ConnectionState the views read.
enum class VPNRuntimeStatus {
    connecting, // an attempt started; the tunnel log or the service says how it ends
    connected, // the tunnel log shows the session completed, or a tunnel found running at launch was adopted
    disconnected, // the tunnel stopped, whether asked to, given up on, or never started
    error, // the tunnel service went away with the tunnel; the event's issue says what to do next
};

} // namespace zarvo
