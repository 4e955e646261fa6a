#include "ZarvoClient/RemoteDesktop/SessionStarter.h"

#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/RemoteDesktop/HostLaunch.h"
#include "ZarvoClient/RemoteDesktop/RDPSession.h"
#include "ZarvoClient/RemoteDesktop/RelayConnection.h"
#include "ZarvoClient/RemoteDesktop/ViewerLaunch.h"

namespace zarvo {

SessionStarter::SessionStarter(RDPSession& session, RemoteAccess::ProgramPlaces places)
    : m_session(session)
    , m_places(std::move(places))
{
    m_relays = connect(
        &session, &RDPSession::relayReady, this,
        [this](const BrokerFrames::SessionRelay& relay, bool asViewer) {
            m_starts.async([this, relay, asViewer] { start(relay, asViewer); });
        },
        Qt::DirectConnection);
}

SessionStarter::~SessionStarter()
{
    disconnect(m_relays);
}

void SessionStarter::start(const BrokerFrames::SessionRelay& relay, bool asViewer)
{
    std::expected<void, RemoteDesktopError> started;
    // A terminal needs a terminal, not the screen viewer, and none is built in.
    if (asViewer && m_session.snapshot().requestedMode == SessionMode::ssh)
        started = std::unexpected(
            RemoteDesktopError { RemoteDesktopError::Code::viewerUnavailable, QStringLiteral("(remote terminal)") });
    else if (const std::expected<int, RemoteDesktopError> relaySocket
             = connectRelay(relay.host, relay.port, relay.token);
             !relaySocket)
        started = std::unexpected(relaySocket.error());
    else if (asViewer)
        started = startViewer(m_session, *relaySocket, relay.login, m_places);
    else
        started = startHost(m_session, *relaySocket, m_places);
    if (started) {
        // The session may have ended while its programs were starting.
        m_session.releaseUnlessRunning(relay.sessionID);
        return;
    }
    Log::error(QStringLiteral("Remote desktop session %1 could not start: %2")
                   .arg(relay.sessionID, started.error().description()));
    m_session.endSession();
}

} // namespace zarvo
