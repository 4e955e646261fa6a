#pragma once

#include <QString>

namespace zarvo {

class LaunchServices;

// The order in which the back end starts and stops its services.
namespace BackendLifecycle {

// Set by the self-update before it takes the tunnel down; read and cleared at the next start-up.
inline const QString reconnectAfterUpdateKey = QStringLiteral("vpn.reconnectAfterUpdate");

// Blocks until every step, the launch auto-connect included, has finished. `autoConnectAttempted` keeps the
// launch auto-connect to one run per process.
void bootstrap(LaunchServices& services, bool& autoConnectAttempted);
// The tunnel keeps running.
void shutdown(LaunchServices& services);

} // namespace BackendLifecycle
} // namespace zarvo
