/*
 * Removes an account the server has disowned, in two steps around a flag that admits one removal
 * at a time. begin() sets the flag and closes the socket; finish() stops the VPN, removes the
 * account, clears the flag and reconnects. Listeners hear of the removal only if the store carried
 * it out.
 */
#include "ZarvoClient/Backend/Management/AccountRemoval.h"

#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/Backend/Management/ChannelNeighbours.h"
#include "ZarvoClient/Backend/Management/ServerSocket.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/NotificationStore.h"

namespace zarvo {

AccountRemoval::AccountRemoval(ServerSocket& socket, TunnelTeardown& tunnel, const std::atomic<bool>& retired)
    : m_socket(socket)
    , m_tunnel(tunnel)
    , m_retired(retired)
{
}

bool AccountRemoval::begin()
{
    {
        std::lock_guard guard(m_lock);
        if (m_inFlight)
            return false;
        m_inFlight = true;
    }
    Log::client(
        QStringLiteral("Server reports this device no longer exists — disconnecting and removing the account."));
    m_socket.disconnect();
    return true;
}

void AccountRemoval::finish(const QString& email, const QString& company)
{
    // The account stays in place until its VPN is down.
    if (!m_tunnel.stopAndWait()) {
        // Cleared before reconnect(): the server may repeat its word at once, and begin() would
        // turn it away while the flag is set.
        ended();
        Log::error(QStringLiteral("Remote account removal is waiting because the VPN provider did not stop"));
        NotificationStore::shared().notify(QStringLiteral("error"),
            QStringLiteral("TAVEX removed this account, but its VPN is still disconnecting. Use Force Disconnect "
                           "and reopen Profiles."),
            true);
        // The server repeats its word on the next connection, so the removal is tried again then.
        reconnect();
        return;
    }
    const bool removed = Accounts::remove(email, company).has_value();
    ended();
    // Closed for the removal, the socket comes back whatever the store answered: the channel is never left down.
    reconnect();
    if (!removed)
        return;
    NotificationStore::shared().notify(
        QStringLiteral("warning"), QStringLiteral("Previous account removed by TAVEX"), true);
    EventBus::shared().publish(AppEvents::accountRemovedByServer { email, company });
}

// Takes the lock begin() uses, since the two steps run on different threads.
void AccountRemoval::ended()
{
    std::lock_guard guard(m_lock);
    m_inFlight = false;
}

void AccountRemoval::reconnect()
{
    if (!m_retired)
        m_socket.connectActiveAccount();
}

} // namespace zarvo
