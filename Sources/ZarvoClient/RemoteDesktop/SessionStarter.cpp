#include "ZarvoClient/RemoteDesktop/SessionStarter.h"

#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/Notifier.h"
#include "ZarvoClient/RemoteDesktop/HostLaunch.h"
#include "ZarvoClient/RemoteDesktop/RDPSession.h"
#include "ZarvoClient/RemoteDesktop/RelayConnection.h"
#include "ZarvoClient/RemoteDesktop/ScreenCapture.h"
#include "ZarvoClient/RemoteDesktop/SocketSend.h"
#include "ZarvoClient/RemoteDesktop/ViewerLaunch.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zarvo {

namespace {

// The sharing side may first ask its user which screen to share.
constexpr auto sharingLimit = std::chrono::minutes(3);

std::expected<void, RemoteDesktopError> startSharing(
    RDPSession& session, int relaySocket, const RemoteAccess::ProgramPlaces& places)
{
    if (ScreenCapture::usesPortal())
        return startFrameHost(session, relaySocket);
    if (auto announced = announceSharedScreen(relaySocket, SharedScreen::rdp); !announced) {
        ::close(relaySocket);
        return announced;
    }
    return startHost(session, relaySocket, places);
}

// The other person may first choose what to share; the session shows the wait, and giving up wakes it through a
// descriptor of the wait's own, which no close here can hand to another file.
std::expected<SharedScreen, RemoteDesktopError> awaitChoice(RDPSession& session, const QString& sessionID, int relay)
{
    auto waker = std::make_shared<OwnedDescriptor>(::fcntl(relay, F_DUPFD_CLOEXEC, 0));
    session.awaitShare(sessionID, [waker] { ::shutdown(waker->get(), SHUT_RDWR); });
    std::expected<SharedScreen, RemoteDesktopError> screen = awaitSharedScreen(relay, sharingLimit);
    session.shareAwaited();
    return screen;
}

std::expected<void, RemoteDesktopError> startViewing(RDPSession& session, const BrokerFrames::SessionRelay& relay,
    int relaySocket, const RemoteAccess::ProgramPlaces& places)
{
    const std::expected<SharedScreen, RemoteDesktopError> screen = awaitChoice(session, relay.sessionID, relaySocket);
    if (!screen) {
        ::close(relaySocket);
        return std::unexpected(screen.error());
    }
    if (*screen == SharedScreen::rdp)
        return startViewer(session, relaySocket, relay.login, places);
    return startFrameViewer(session, relay.sessionID, relaySocket, *screen == SharedScreen::framesViewingOnly);
}

} // namespace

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
        started = startViewing(m_session, relay, *relaySocket, m_places);
    else
        started = startSharing(m_session, *relaySocket, m_places);
    if (started) {
        // The session may have ended while its programs were starting.
        m_session.releaseUnlessRunning(relay.sessionID);
        return;
    }
    // A session already ended (while the other side chose its screen, say, or this side stopped waiting) only
    // lets go of what it was given.
    if (m_session.snapshot().activeSessionID != relay.sessionID) {
        m_session.releaseUnlessRunning(relay.sessionID);
        return;
    }
    Log::error(QStringLiteral("Remote desktop session %1 could not start: %2")
                   .arg(relay.sessionID, started.error().description()));
    // The person who asked to view learns why nothing shows. Of the sharing side's failures, the portal's and a
    // missing library are this user's to mend; a screen they declined to share needs no word.
    const RemoteDesktopError::Code failure = started.error().code;
    if (asViewer || failure == RemoteDesktopError::Code::screenCastFailed
        || failure == RemoteDesktopError::Code::libraryMissing)
        m_session.notifier().notify(Severity::error, started.error().description(), true);
    m_session.endSession();
}

} // namespace zarvo
