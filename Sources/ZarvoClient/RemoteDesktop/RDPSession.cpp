/*
 * Keeps the state of one remote-desktop session at a time, viewing another computer or sharing
 * this one, and holds the broker conversation that sets it up. The web socket lives on the
 * session's own thread, where handleBrokerFrame routes what arrives; calls from elsewhere reach it
 * by queueing work on m_context. A session is agreed through connect or respondToConsent,
 * relayOffered announces its relay, and attachRelay, awaitShare and attachInput then hand in what
 * it holds. Endings meet in takeHeld, which empties the shared state, and release, which frees
 * what was taken. m_lock guards that state and is let go before callbacks, signals and events,
 * since these may call back in.
 */
#include "ZarvoClient/RemoteDesktop/RDPSession.h"

#include "ZarvoClient/Backend/Management/NetworkSecurity.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/Notifier.h"
#include "ZarvoClient/RemoteDesktop/BrokerFrames.h"
#include "ZarvoClient/Security/Policy/RemoteAccessGate.h"
#include "ZarvoFoundation/InstalledInstance.h"

#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <sys/socket.h>
#include <unistd.h>

namespace zarvo {

namespace {

constexpr auto outboundBlocked = "Outbound session refused locally: company policy blocks it.";

} // namespace

RDPSession::RDPSession(RemoteAccessGate& gate, Notifier& notifier, InfoLog rdpLog)
    : m_gate(gate)
    , m_notifier(notifier)
    , m_rdpLog(rdpLog ? std::move(rdpLog) : InfoLog([](const QString& line) { Log::rdp().info(line); }))
    , m_thread(idleOwnedThread(QStringLiteral("RDPSession")))
    , m_context(new QObject)
{
    // Whatever is invoked on m_context runs on m_thread, so this move is what puts the socket and
    // the consent timer there. The thread is still idle here; queued work waits until
    // startOnDemand runs it.
    m_context->moveToThread(m_thread.get());
}

RDPSession::~RDPSession()
{
    // A running viewer's reader calls back into this object: it stops before anything here goes. What its end
    // reports finds no session left to end.
    Releaser releaser;
    {
        std::lock_guard guard(m_lock);
        // Taken under the lock but run after it: the reader being stopped may need m_lock for a
        // last call before it can end.
        releaser = std::exchange(m_releaser, {});
        m_activeSessionID.reset();
    }
    if (releaser)
        releaser();
    // Objects living on the session's thread go on that thread, the socket included as a child of
    // m_context. The blocking call would wait for itself if this destructor ran on the session's
    // thread, so it must not. With no thread running nobody would carry out the queued deletion,
    // hence the direct one.
    if (m_thread->isRunning())
        QMetaObject::invokeMethod(
            m_context, [context = m_context] { delete context; }, Qt::BlockingQueuedConnection);
    else
        delete m_context;
    m_thread.reset();
    std::lock_guard guard(m_lock);
    if (m_relaySocket >= 0)
        ::close(m_relaySocket);
}

RDPSession& RDPSession::shared()
{
    return InstalledInstance<RDPSession>::get();
}

// Success means only that the address passed the checks and that opening was handed to the
// session's thread. Whether the connection came up shows later in m_controlOpen, and send returns
// false until then.
std::expected<void, RemoteDesktopError> RDPSession::openControlPlane(const RDPSettings& settings)
{
    const QUrl url(settings.brokerURL);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("wss") && scheme != QLatin1String("ws")))
        return std::unexpected(RemoteDesktopError { RemoteDesktopError::Code::invalidBrokerURL, settings.brokerURL });
    if (scheme == QLatin1String("ws") && !NetworkSecurity::plainTransportAllowed())
        return std::unexpected(RemoteDesktopError { RemoteDesktopError::Code::plainTransportRefused, {} });

    disconnectControlPlane();
    {
        std::lock_guard guard(m_lock);
        m_settings = settings;
    }
    // The session's thread runs from the first control plane on.
    startOnDemand(*m_thread);
    QMetaObject::invokeMethod(m_context, [this, url] {
        auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, m_context);
        socket->setSslConfiguration(NetworkSecurity::sslConfiguration());
        QObject::connect(socket, &QWebSocket::connected, m_context, [this, socket] {
            {
                std::lock_guard guard(m_lock);
                // A socket that was replaced while still connecting may report late; the
                // comparison keeps it from marking its successor as open.
                if (m_controlTask == socket)
                    m_controlOpen = true;
            }
            m_rdpLog(QStringLiteral("Remote desktop control plane connected"));
        });
        QObject::connect(socket, &QWebSocket::disconnected, m_context, [this, socket] { socketClosed(socket); });
        QObject::connect(socket, &QWebSocket::textMessageReceived, m_context,
            [this](const QString& frame) { handleBrokerFrame(frame.toUtf8()); });
        {
            std::lock_guard guard(m_lock);
            // Stored before open() so that the connected handler finds its own socket here and can
            // set m_controlOpen.
            m_controlTask = socket;
        }
        socket->open(url);
    });
    return {};
}

void RDPSession::socketClosed(QWebSocket* socket)
{
    {
        std::lock_guard guard(m_lock);
        // After disconnectControlPlane the member is already null or names a newer socket, whose
        // state must survive the old one's closing.
        if (m_controlTask == socket) {
            m_controlTask = nullptr;
            m_controlOpen = false;
        }
    }
    // This runs inside the socket's own signal, so deletion is left to the event loop.
    socket->deleteLater();
    m_rdpLog(QStringLiteral("Remote desktop control plane closed"));
    teardownSession(QStringLiteral("peer_disconnected"));
}

void RDPSession::disconnectControlPlane()
{
    // The socket can be deleted between this read and the queued close. QPointer turns null then,
    // and the check is made on the socket's own thread, where it cannot vanish in between.
    QPointer<QWebSocket> socket;
    {
        std::lock_guard guard(m_lock);
        socket = m_controlTask;
        m_controlTask = nullptr;
        m_controlOpen = false;
    }
    if (!socket)
        return;
    QMetaObject::invokeMethod(m_context, [socket] {
        if (socket)
            socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    });
}

// True means the frame was handed to the session's thread, not that it was sent; a failure there
// is only logged. False means the control plane is not open and the frame is dropped, not kept for
// later.
bool RDPSession::send(const QJsonObject& frame)
{
    QPointer<QWebSocket> socket;
    {
        std::lock_guard guard(m_lock);
        if (!m_controlOpen)
            return false;
        socket = m_controlTask;
    }
    if (!socket)
        return false;
    const QString text = QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
    QMetaObject::invokeMethod(m_context, [socket, text] {
        // The socket reports bytes while QString counts UTF-16 units, so the sizes are compared in
        // UTF-8: a name with one "é" has one unit more in bytes than in the string.
        if (!socket || socket->sendTextMessage(text) != text.toUtf8().size())
            Log::error(QStringLiteral("RDP control send failed: ")
                + (socket ? socket->errorString() : QStringLiteral("the socket is gone")));
    });
    return true;
}

bool RDPSession::connect(const RDPPeer& peer, SessionMode mode)
{
    if (peer.busy)
        return false;
    const bool terminal = mode == SessionMode::ssh;
    if (terminal ? m_gate.blocksRemoteTerminal() : m_gate.blocksRemoteDesktop()) {
        m_rdpLog(QString::fromLatin1(outboundBlocked));
        m_notifier.notify(Severity::warning,
            terminal ? QStringLiteral("Your administrator has blocked remote terminal sessions on this computer.")
                     : QStringLiteral("Your administrator has blocked remote desktop sessions on this computer."));
        return false;
    }
    {
        // Recorded before the request goes out, because the broker's answer is handled on another
        // thread and outgoingSessionStarted ignores it unless m_isDialingOut is already set.
        std::lock_guard guard(m_lock);
        m_requestedMode = chooseSessionMode(mode, peer.platform.value_or(QString()));
        m_peerPlatform = peer.platform.value_or(QString());
        m_peerName = peer.displayName();
        m_isDialingOut = true;
    }
    return send(BrokerFrames::requestSession(peer.deviceID));
}

bool RDPSession::incomingAllowed() const
{
    // The policy's own lock is taken and released before ours.
    if (m_gate.blocksRemoteDesktop())
        return false;
    std::lock_guard guard(m_lock);
    return m_settings.allowIncoming;
}

void RDPSession::sendRefusal(const QString& sessionID)
{
    send(BrokerFrames::sessionResponse(sessionID, false));
}

void RDPSession::receiveConsentRequest(const RDPConsentRequest& request)
{
    // Refused without asking: nothing may show for a request that could not be accepted anyway.
    if (!incomingAllowed() || request.expiresAt <= QDateTime::currentDateTimeUtc()) {
        sendRefusal(request.id);
        return;
    }
    std::optional<RDPConsentRequest> replaced;
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(m_lock);
        // One request is pending at a time and the newest wins. The one it replaces is refused
        // below, unless it is the same request sent again, which only gets a new deadline.
        replaced = std::exchange(m_pendingConsent, request);
        // The number tells this timer from older ones. If a request is stored as 4 and repeated as
        // 5, the first timer comes back with 4, finds 5 and does nothing, although the id still
        // matches.
        generation = ++m_consentGeneration;
    }
    if (replaced && replaced->id != request.id)
        sendRefusal(replaced->id);
    // The deadline can pass between the check above and this line; a negative wait becomes 0 and
    // the request expires at once.
    const qint64 delay = std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(request.expiresAt));
    startOnDemand(*m_thread);
    // A timer fires through the event loop of the thread that starts it, so it is started on the
    // session's thread, whichever thread this was called from.
    QMetaObject::invokeMethod(m_context, [this, id = request.id, generation, delay] {
        QTimer::singleShot(std::chrono::milliseconds(delay), Qt::PreciseTimer, m_context,
            [this, id, generation] { consentExpired(id, generation); });
    });
    EventBus::shared().publish(AppEvents::rdpConsentRequest { request });
}

void RDPSession::consentExpired(const QString& sessionID, std::uint64_t generation)
{
    {
        std::lock_guard guard(m_lock);
        // An answer, a replacement or an earlier expiry each raise the generation, so a timer that
        // lost the race refuses nothing and publishes nothing.
        if (generation != m_consentGeneration || !m_pendingConsent || m_pendingConsent->id != sessionID)
            return;
        m_pendingConsent.reset();
        ++m_consentGeneration;
    }
    sendRefusal(sessionID);
    EventBus::shared().publish(AppEvents::rdpSessionEnded { QStringLiteral("declined") });
}

void RDPSession::respondToConsent(const QString& sessionID, bool accepted)
{
    // The policy and the settings are asked again, as they may have changed while the question was
    // showing. This happens before the block below because incomingAllowed takes m_lock itself.
    const bool allowed = accepted && incomingAllowed();
    bool valid = false;
    {
        std::lock_guard guard(m_lock);
        if (m_pendingConsent && m_pendingConsent->id == sessionID) {
            valid = m_pendingConsent->expiresAt > QDateTime::currentDateTimeUtc();
            m_pendingConsent.reset();
            ++m_consentGeneration;
        }
    }
    // An answer to a request that has expired or been replaced goes out as a refusal, even if the
    // user accepted.
    const bool accept = allowed && valid;
    send(BrokerFrames::sessionResponse(sessionID, accept));
    if (accept) {
        std::lock_guard guard(m_lock);
        m_activeSessionID = sessionID;
        return;
    }
    EventBus::shared().publish(AppEvents::rdpSessionEnded { QStringLiteral("declined") });
}

void RDPSession::endSession()
{
    std::optional<QString> active;
    {
        std::lock_guard guard(m_lock);
        active = m_activeSessionID;
    }
    if (active)
        send(BrokerFrames::endSession(*active));
    // Ended at once; its pieces go on the session's thread, since letting go of the viewer or host waits for it and
    // removes its socket folder, and the caller may be the GUI thread.
    onSessionThread([this, held = takeHeld()] { release(held, QStringLiteral("closed_by_viewer")); });
}

void RDPSession::teardownSession(const QString& reason)
{
    release(takeHeld(), reason);
}

// Moves ownership out in one step under the lock: of two endings that race, the second gets -1 and
// empty callbacks, so the descriptor is closed once and each callback runs once. The pending
// consent question, the peer list and the control plane are left alone.
RDPSession::Held RDPSession::takeHeld()
{
    std::lock_guard guard(m_lock);
    m_activeSessionID.reset();
    m_relayOffered = false;
    m_latestFrame.reset();
    m_isDialingOut = false;
    m_awaitingShare = false;
    return Held { std::exchange(m_relaySocket, -1), std::exchange(m_releaser, {}), std::exchange(m_stopWaiting, {}),
        std::exchange(m_input, {}) };
}

// Must be called without m_lock, since the callbacks can wait for threads that call back into this
// object. Empty parts are skipped, but the ended event is published even if nothing was held.
// Shutting the relay down before closing it wakes a thread blocked on it, which closing alone need
// not do.
void RDPSession::release(Held held, const QString& reason)
{
    if (held.stopWaiting)
        held.stopWaiting();
    if (held.relay >= 0) {
        ::shutdown(held.relay, SHUT_RDWR);
        ::close(held.relay);
    }
    if (held.releaser)
        held.releaser();
    // Let go of only once what it writes to has stopped, so a write held up there ends.
    held.input = {};
    EventBus::shared().publish(AppEvents::rdpSessionEnded { reason });
}

void RDPSession::handleBrokerFrame(const QByteArray& frame)
{
    // A frame that parses to none of the kinds below is ignored.
    const BrokerFrames::Inbound inbound = BrokerFrames::parse(frame);
    if (const auto* request = std::get_if<RDPConsentRequest>(&inbound))
        receiveConsentRequest(*request);
    else if (const auto* started = std::get_if<BrokerFrames::SessionStarted>(&inbound))
        outgoingSessionStarted(started->sessionID);
    else if (const auto* peers = std::get_if<QList<RDPPeer>>(&inbound))
        peersArrived(*peers);
    else if (const auto* relay = std::get_if<BrokerFrames::SessionRelay>(&inbound))
        relayOffered(*relay);
    else if (const auto* ended = std::get_if<BrokerFrames::SessionEnded>(&inbound))
        peerEndedSession(ended->sessionID);
}

void RDPSession::outgoingSessionStarted(const QString& sessionID)
{
    {
        std::lock_guard guard(m_lock);
        // Only a request this side made can start an outgoing session.
        if (!m_isDialingOut)
            return;
        m_activeSessionID = sessionID;
    }
    emit outgoingSessionReady(sessionID);
}

void RDPSession::peersArrived(const QList<RDPPeer>& peers)
{
    {
        std::lock_guard guard(m_lock);
        m_peers = peers;
    }
    emit peersChanged();
}

void RDPSession::relayOffered(const BrokerFrames::SessionRelay& relay)
{
    // The policy or the settings may have changed since the session was agreed; the policy's lock goes first.
    const bool viewingBlocked = m_gate.blocksRemoteDesktop();
    const bool sharingAllowed = incomingAllowed();
    bool asViewer = false;
    {
        std::lock_guard guard(m_lock);
        // Without an active session, or with another session's id, the offer is dropped. So is a
        // second offer for the same session, until takeHeld clears the flag.
        if (m_activeSessionID != relay.sessionID || m_relayOffered)
            return;
        m_relayOffered = true;
        asViewer = m_isDialingOut;
    }
    // The two sides obey different rules: viewing needs only the policy's consent, while sharing
    // also needs incoming sessions allowed in the settings.
    if (asViewer ? viewingBlocked : !sharingAllowed) {
        endSession();
        return;
    }
    emit relayReady(relay, asViewer);
}

void RDPSession::peerEndedSession(const QString& sessionID)
{
    bool viewing = false;
    bool shown = false;
    {
        // Read before endRunning, whose teardown resets both values. An attached relay socket is
        // what counts as the screen having been shown.
        std::lock_guard guard(m_lock);
        viewing = m_isDialingOut;
        shown = m_relaySocket >= 0;
    }
    const QString notice = !viewing ? QStringLiteral("The other computer ended the remote-desktop session. Your "
                                                     "screen is no longer shared.")
        : shown ? QStringLiteral("The other computer stopped sharing its screen, so the remote-desktop session has "
                                 "ended.")
                : QStringLiteral("The other computer ended the remote-desktop session before sharing its screen.");
    // The broker is not told, as this news came from it.
    endRunning(sessionID, Severity::info, notice, false, QStringLiteral("peer_disconnected"));
}

void RDPSession::relayEnded(const QString& sessionID)
{
    // Releasing a viewer or host waits for it, so one that reports its own end must not do the
    // releasing on its own thread. The notice is also chosen there, just before the teardown
    // clears m_isDialingOut.
    onSessionThread([this, sessionID] {
        bool viewing = false;
        {
            std::lock_guard guard(m_lock);
            viewing = m_isDialingOut;
        }
        endRunning(sessionID, Severity::warning,
            viewing ? QStringLiteral("The other computer stopped sharing its screen, or the connection to it was lost, "
                                     "so the remote-desktop session has ended.")
                    : QStringLiteral("The connection to the other computer was lost, so the remote-desktop session has "
                                     "ended. Your screen is no longer shared."),
            true, QStringLiteral("peer_disconnected"));
    });
}

void RDPSession::sharingStopped(const QString& sessionID, const QString& what)
{
    onSessionThread([this, sessionID, what] {
        endRunning(sessionID, Severity::warning,
            QStringLiteral("This computer stopped sharing its screen: %1 The remote-desktop session has ended.")
                .arg(what),
            true, QStringLiteral("closed_by_viewer"));
    });
}

void RDPSession::onSessionThread(std::function<void()> job)
{
    startOnDemand(*m_thread);
    QMetaObject::invokeMethod(m_context, std::move(job));
}

void RDPSession::endRunning(
    const QString& sessionID, Severity severity, const QString& notice, bool tellBroker, const QString& reason)
{
    {
        std::lock_guard guard(m_lock);
        if (m_activeSessionID != sessionID)
            return;
        // Claimed here: a second report of the same end finds nothing left to end.
        m_activeSessionID.reset();
    }
    if (tellBroker)
        send(BrokerFrames::endSession(sessionID));
    m_notifier.notify(severity, notice, true);
    teardownSession(reason);
}

// Takes over the descriptor and the releaser, whether or not a session is running; a caller whose
// session may have ended meanwhile follows up with releaseUnlessRunning.
void RDPSession::attachRelay(int relaySocket, Releaser releaser)
{
    int previous = -1;
    Releaser previousReleaser;
    {
        std::lock_guard guard(m_lock);
        previous = std::exchange(m_relaySocket, relaySocket);
        previousReleaser = std::exchange(m_releaser, std::move(releaser));
    }
    // Attaching 9 over 7 closes 7, while attaching 7 again leaves it open. The earlier releaser
    // runs in both cases.
    if (previous >= 0 && previous != relaySocket) {
        ::shutdown(previous, SHUT_RDWR);
        ::close(previous);
    }
    if (previousReleaser)
        previousReleaser();
    emit sessionChanged();
}

// Covers a session that ended while its relay was being set up: takeHeld had run before the pieces
// were attached, so no later ending would free them. Nothing is published, since that ending has
// already been reported.
void RDPSession::releaseUnlessRunning(const QString& sessionID)
{
    int relay = -1;
    Releaser releaser;
    InputSink input;
    {
        std::lock_guard guard(m_lock);
        if (m_activeSessionID == sessionID)
            return;
        relay = std::exchange(m_relaySocket, -1);
        releaser = std::exchange(m_releaser, {});
        input = std::exchange(m_input, {});
    }
    if (relay >= 0) {
        ::shutdown(relay, SHUT_RDWR);
        ::close(relay);
    }
    if (releaser)
        releaser();
    input = {};
}

void RDPSession::awaitShare(const QString& sessionID, Releaser stopWaiting)
{
    bool running = false;
    {
        std::lock_guard guard(m_lock);
        running = m_activeSessionID == sessionID;
        // Checking the id and storing the callback under one lock leaves no gap: an ending either
        // came first, and the callback runs below, or comes later and finds it in takeHeld.
        if (running) {
            m_stopWaiting = std::move(stopWaiting);
            m_awaitingShare = true;
        }
    }
    // The session ended before the wait began.
    if (!running) {
        stopWaiting();
        return;
    }
    emit sessionChanged();
}

void RDPSession::shareAwaited()
{
    bool wasWaiting = false;
    {
        std::lock_guard guard(m_lock);
        // The wait is over, so its callback is dropped without being run. If takeHeld got here
        // first the flag is already false and no change is signalled.
        m_stopWaiting = {};
        wasWaiting = std::exchange(m_awaitingShare, false);
    }
    if (wasWaiting)
        emit sessionChanged();
}

void RDPSession::attachInput(InputSink sink)
{
    {
        std::lock_guard guard(m_lock);
        m_input = std::move(sink);
    }
    emit sessionChanged();
}

void RDPSession::sendInput(const QByteArray& line)
{
    InputSink sink;
    {
        std::lock_guard guard(m_lock);
        // Called through a copy outside the lock: a write can be held up, and holding m_lock
        // meanwhile would block the very ending that frees it. The copy also stays valid if
        // takeHeld empties m_input during the call.
        sink = m_input;
    }
    if (sink)
        sink(line);
}

void RDPSession::storeFrame(const QByteArray& encodedImage)
{
    {
        std::lock_guard guard(m_lock);
        // Only the newest image is kept; one that is not read before the next arrives is
        // overwritten, and takeHeld drops the last.
        m_latestFrame = encodedImage;
    }
    emit frameReceived();
}

RDPSession::Snapshot RDPSession::snapshot() const
{
    std::lock_guard guard(m_lock);
    // Copied under one lock, so the values belong to the same moment. The socket number is only
    // lent: this object still owns it and may close it right after the call, so the receiver must
    // not close it.
    return Snapshot { m_activeSessionID, m_relaySocket, m_isDialingOut, m_requestedMode, m_peerPlatform, m_peerName,
        m_pendingConsent, m_controlOpen, m_awaitingShare, bool(m_input) };
}

std::optional<QByteArray> RDPSession::latestFrame() const
{
    std::lock_guard guard(m_lock);
    return m_latestFrame;
}

QList<RDPPeer> RDPSession::peers() const
{
    std::lock_guard guard(m_lock);
    return m_peers;
}

} // namespace zarvo
