#pragma once

#include "ZarvoClient/RemoteDesktop/RemoteDesktopError.h"
#include "ZarvoFoundation/PollLoop.h"

#include <QtGlobal>

#include <expected>
#include <functional>
#include <memory>
#include <mutex>

namespace zarvo {

// Joins a local RDP link to the session's relay and copies bytes both ways until either side ends or stop()
// runs. The viewer side listens on 127.0.0.1 and accepts one connection; the host side is handed its link.
class LocalBridge final
{
public:
    // Works on its own duplicate of the relay socket; the caller keeps and closes the original.
    static std::expected<std::unique_ptr<LocalBridge>, RemoteDesktopError> open(int relaySocket);
    // Copies between the relay (duplicated as above) and `linkSocket`, which the bridge owns from here on.
    // `ended`, when given, runs once on the bridge's thread when either side ends before stop().
    static std::expected<std::unique_ptr<LocalBridge>, RemoteDesktopError> join(
        int relaySocket, int linkSocket, std::function<void()> ended = {});
    ~LocalBridge();
    LocalBridge(const LocalBridge&) = delete;
    LocalBridge& operator=(const LocalBridge&) = delete;

    quint16 port() const;
    bool isClosed() const;
    // Closes every socket of the bridge; later calls do nothing.
    void stop();

private:
    LocalBridge(int listener, int accepted, int relay, quint16 port, std::function<void()> ended = {});
    bool accept();
    void relay(int accepted, int relay);

    mutable std::mutex m_lock;
    int m_listenerSocket = -1;
    int m_relaySocket = -1;
    int m_acceptedSocket = -1;
    bool m_closed = false;
    quint16 m_port = 0;
    std::function<void()> m_ended; // used on the loop only
    PollLoop m_loop;
};

} // namespace zarvo
