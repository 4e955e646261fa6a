#pragma once

#include <QString>

namespace zarvo {

// The tunnel as the views read it: the one state the network page, the tray, the widgets and the power button
// follow. The tunnel service's status (NEVPNStatus, pushed over its link) and the connection runtime's
// VPNRuntimeStatus, announced at each change of its tunnel, are its sources; ConnectionViewModel maps both onto it,
// in one place. A stop still running is not a state of its own: the view-model says so beside it.
enum class ConnectionState {
    disconnected, // no tunnel, none being made
    connecting, // an attempt runs, or a tunnel that was up is being re-established
    connected, // the tunnel carries traffic
    error, // the last attempt or session ended in a failure the views explain
    invalid, // no tunnel configuration to speak of
};

// "DISCONNECTED", "CONNECTING", "CONNECTED", "ERROR", "INVALID".
QString rawValue(ConnectionState state);

} // namespace zarvo
