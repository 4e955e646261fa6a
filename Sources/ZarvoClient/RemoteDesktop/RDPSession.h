#pragma once

#include "ZarvoClient/Core/RDPConsentRequest.h"
#include "ZarvoClient/Core/RDPPeer.h"
#include "ZarvoClient/Core/SessionMode.h"
#include "ZarvoClient/Core/Severity.h"
#include "ZarvoClient/RemoteDesktop/BrokerFrames.h"
#include "ZarvoClient/RemoteDesktop/RDPSettings.h"
#include "ZarvoClient/RemoteDesktop/RemoteDesktopError.h"
#include "ZarvoFoundation/OwnedThread.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QWebSocket;

namespace zarvo {

class Notifier;
class RemoteAccessGate;

// The client side of the remote-desktop broker: asks for sessions, answers consent requests under the
// company policy and the settings, and tears a session down with every local piece that belongs to it.
// Every operation may be called from any thread; the broker socket lives on the session's own thread.
class RDPSession final : public QObject
{
    Q_OBJECT

public:
    // Receives the fixed info lines of the "rdp" channel; the system log by default.
    using InfoLog = std::function<void(const QString&)>;
    // Releases whatever a running session holds beyond its relay socket (bridge, processes, frame reader,
    // capture); run outside the session's lock at every tear-down.
    using Releaser = std::function<void()>;
    // Takes one line of the viewer's input format towards the other computer's pointer and keys.
    using InputSink = std::function<void(const QByteArray& line)>;

    // notifier: told when the administrator's rule blocks a session this device asked for.
    RDPSession(RemoteAccessGate& gate, Notifier& notifier, InfoLog rdpLog = {});
    ~RDPSession() override;

    static RDPSession& shared();

    // Where the session and what starts its viewer or host tell the person.
    Notifier& notifier() const { return m_notifier; }

    // Opens the broker socket at settings.brokerURL (wss only, unless plain transport is allowed) and keeps
    // the settings for answering incoming requests. A socket already open is closed first.
    std::expected<void, RemoteDesktopError> openControlPlane(const RDPSettings& settings);
    // Closes the broker socket with close code 1001.
    void disconnectControlPlane();

    // Applies the policy, records mode and peer and sends "request_session"; true when the frame went out.
    bool connect(const RDPPeer& peer, SessionMode mode);
    // Answers with "session_response"; an accept that no valid pending request backs goes out as a refusal.
    void respondToConsent(const QString& sessionID, bool accepted);
    // Sends "end_session" for the running session, if any, and tears it down as "closed_by_viewer": the session has
    // ended on return, and its pieces are let go of on the session's thread, which then publishes the end.
    void endSession();
    void teardownSession(const QString& reason);

    // One inbound broker frame, text form.
    void handleBrokerFrame(const QByteArray& frame);
    void receiveConsentRequest(const RDPConsentRequest& request);
    void outgoingSessionStarted(const QString& sessionID);
    void peersArrived(const QList<RDPPeer>& peers);
    // The running session's relay, taken once per session.
    void relayOffered(const BrokerFrames::SessionRelay& relay);
    // The other side ended the running session: torn down as "peer_disconnected", and the person is told.
    void peerEndedSession(const QString& sessionID);
    // The relay of the running session ended at the other side: the session ends as above, also at the broker.
    // Callable from any thread, also from one that the tear-down stops.
    void relayEnded(const QString& sessionID);
    // The screen this side shares stopped on its own (`what` says how): the session ends on both sides and the
    // person is told. Callable from any thread, also from one that the tear-down stops.
    void sharingStopped(const QString& sessionID, const QString& what);

    // A running session's pieces: the relay socket (owned from here on) and what releases the rest.
    void attachRelay(int relaySocket, Releaser releaser);
    // Releases the attached pieces, without a session end of their own, when `sessionID` is no longer the
    // running session: it ended while they were being started.
    void releaseUnlessRunning(const QString& sessionID);
    // While this side waits for the other person to choose what to share; `stopWaiting` wakes the wait and runs at
    // tear-down, or at once when `sessionID` is no longer the running session.
    void awaitShare(const QString& sessionID, Releaser stopWaiting);
    // The wait is over, whatever came of it.
    void shareAwaited();
    // The running session's way to the other computer's pointer and keys, dropped at tear-down.
    void attachInput(InputSink sink);
    // Sends one input line where the running session takes input; otherwise the line is dropped.
    void sendInput(const QByteArray& line);
    // Replaces the latest remote image (encoded) and announces it with frameReceived.
    void storeFrame(const QByteArray& encodedImage);

    struct Snapshot
    {
        std::optional<QString> activeSessionID;
        int relaySocket = -1;
        bool isDialingOut = false;
        SessionMode requestedMode = SessionMode::remoteDesktop;
        QString peerPlatform;
        QString peerName = QStringLiteral("peer");
        std::optional<RDPConsentRequest> pendingConsent;
        bool controlPlaneOpen = false;
        bool awaitingShare = false;
        bool takesInput = false;

        // What the widget shows a session for.
        bool isLive() const { return activeSessionID.has_value() && relaySocket >= 0; }
        // What the widget shows the wait for the other person's choice for.
        bool isAwaitingShare() const { return activeSessionID.has_value() && awaitingShare; }
    };
    Snapshot snapshot() const;
    std::optional<QByteArray> latestFrame() const;
    QList<RDPPeer> peers() const;

signals:
    // Queued to receivers on other threads: latestFrame() holds a new image.
    void frameReceived();
    void peersChanged();
    // The broker accepted this side's request; the session may start its viewer.
    void outgoingSessionReady(const QString& sessionID);
    // The broker handed over the running session's relay: this side views it when it asked for the session, and
    // shares its screen when it accepted it. Emitted on the broker socket's thread.
    void relayReady(const zarvo::BrokerFrames::SessionRelay& relay, bool asViewer);
    // The running session took its relay or its input, or began or stopped waiting for the other person's choice.
    void sessionChanged();

private:
    // What a running session holds beyond its state, taken from it at a tear-down.
    struct Held
    {
        int relay = -1;
        Releaser releaser;
        Releaser stopWaiting;
        InputSink input;
    };

    // Ends the running session's state and takes its pieces, under the lock.
    Held takeHeld();
    // Lets go of the pieces outside the lock and publishes the end for `reason`.
    void release(Held held, const QString& reason);
    bool send(const QJsonObject& frame);
    void sendRefusal(const QString& sessionID);
    void consentExpired(const QString& sessionID, std::uint64_t generation);
    bool incomingAllowed() const;
    void socketClosed(QWebSocket* socket);
    // Ends `sessionID` for a cause at either side and says so; nothing when it no longer runs.
    void endRunning(
        const QString& sessionID, Severity severity, const QString& notice, bool tellBroker, const QString& reason);
    // Runs `job` on the session's thread, so that a tear-down it starts never stops the thread it came from.
    void onSessionThread(std::function<void()> job);

    RemoteAccessGate& m_gate;
    Notifier& m_notifier;
    InfoLog m_rdpLog;
    OwnedThread m_thread;
    QObject* m_context = nullptr; // lives on m_thread; parent of the broker socket

    mutable std::mutex m_lock;
    QWebSocket* m_controlTask = nullptr; // lives on m_thread
    bool m_controlOpen = false;
    RDPSettings m_settings;
    std::optional<RDPConsentRequest> m_pendingConsent;
    std::uint64_t m_consentGeneration = 0;
    std::optional<QString> m_activeSessionID;
    bool m_relayOffered = false;
    int m_relaySocket = -1;
    Releaser m_releaser;
    Releaser m_stopWaiting;
    bool m_awaitingShare = false;
    InputSink m_input;
    SessionMode m_requestedMode = SessionMode::remoteDesktop;
    QString m_peerPlatform;
    QString m_peerName = QStringLiteral("peer");
    bool m_isDialingOut = false;
    std::optional<QByteArray> m_latestFrame;
    QList<RDPPeer> m_peers;
};

} // namespace zarvo
