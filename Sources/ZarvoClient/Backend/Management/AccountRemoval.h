#pragma once

#include <QString>

#include <atomic>
#include <mutex>

namespace zarvo {

class Notifier;
class ServerSocket;
class TunnelTeardown;

// The server's word that this device no longer exists for the account: the socket goes down, the VPN is
// stopped, the account is removed and the socket comes back for whichever account is active then.
// One removal at a time.
class AccountRemoval final
{
public:
    // `retired` is set once the channel shuts down; the socket is then left closed.
    AccountRemoval(ServerSocket& socket, TunnelTeardown& tunnel, Notifier& notifier, const std::atomic<bool>& retired);

    // On the socket's thread: false when a removal is already under way; otherwise closes the socket and
    // answers true, and the caller must run finish() off that thread.
    bool begin();
    // Blocks while the VPN stops.
    void finish(const QString& email, const QString& company);

private:
    void ended();
    void reconnect();

    ServerSocket& m_socket;
    TunnelTeardown& m_tunnel;
    Notifier& m_notifier;
    const std::atomic<bool>& m_retired;
    std::mutex m_lock;
    bool m_inFlight = false;
};

} // namespace zarvo
