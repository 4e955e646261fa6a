#pragma once

#include "ZarvoFoundation/FrameChannel.h"
#include "ZarvoFoundation/FrameReadTurns.h"
#include "ZarvoFoundation/GenerationGate.h"
#include "ZarvoFoundation/SerialQueueSet.h"
#include "ZarvoFoundation/SharedBacklog.h"
#include "ZarvoRootService/AdmissionQueue.h"
#include "ZarvoRootService/ClientAdmission.h"
#include "ZarvoRootService/ConnectionDeadlines.h"
#include "ZarvoRootService/DescriptorServer.h"
#include "ZarvoRootService/LimitedLog.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace zarvo {

// The socket of a root service (zarvo-helper, ZarvoTunnel). Each connection is admitted by ClientAdmission
// before anything it sends is read: the caller's uid is the kernel's, taken from the socket, never from a
// frame, and a uid without an account is refused at once. An admitted client gets the frame
// {"admitted": true} first and sends nothing before it: a connection with bytes already waiting when the
// verdict is reached is refused ("the client wrote before it was admitted"), since they may have been
// written by the program its process ran before it executed the one that was checked. A client that is not admitted
// gets the one refusal frame ({"refused": "permission denied: ..."}), the service's log gets one line "<service>:
// refused a client: permission denied: <reason>" (the same refusal of one user's clients, whatever their processes,
// at most once a minute, and at the minute's end the number held back: LimitedLog), and the connection is
// closed.
//
// Admission reads and hashes the client's program, which may take long or, on a hostile file system, never
// end; it runs on a few workers of the server's own, never on the server's thread, so one stuck admission
// keeps no other client waiting. The workers serve the users in turn, at most one admission of each user at a
// time (AdmissionQueue): a user's many connections of slow programs keep no other user's admission waiting. A
// connection that closed or was refused while it waited is dropped before its admission starts. A program admitted
// before whose files still have the identities it was admitted on (ClientAdmission::admitKnown) is admitted at once on
// the server's thread. A client whose admission outlasts the time limit is refused ("admission took too long"), and the
// verdict that comes later is dropped. An admitted client is served through a FrameChannel on this server's thread, in
// turns of a few frames that go to the users in rotation (FrameReadTurns), so a user's many busy connections keep
// another user's frame waiting for one turn at most; a frame begun and not completed within the frame time limit closes
// its connection. Each frame a client sends goes to the request handler with the client and the channel, when the
// kernel stamped all its bytes as written by the admitted process still running the program that was checked
// (checkFrameSender); any other frame is refused as a client is, and the connection closed. A broken frame closes that
// connection; a closed connection's channel is deleted (later, never inside a handler).
//
// No user can take the service's descriptors: connections, admitted or awaiting their verdict, are capped
// per uid and in all, and one over a cap is refused at once ("too many connections from this user",
// "too many connections"). A client that hung up frees its place at once: at a cap, the connections whose peer
// has gone and left nothing unread are closed before the newcomer is judged, even when their ends were not read yet. An
// admitted connection that sends no frame for the idle time-out is closed, unless its service keeps it open for pushes
// (keepOpen). Running out of descriptors anyway never costs the listening socket (DescriptorServer). A client that does
// not read its replies is closed once more than FrameChannel::maxUnsentBytes wait for it, or once the replies waiting
// on all the connections of its user come to more than the user's share (defaultUnsentBytesPerUser), with the refusal
// log line ("it does not read its replies"). The frames a user's connections have begun and not completed count
// against the same share ("it holds too much unfinished"). So what a user's replies and requests hold of the service
// stays below that share, whatever the number of their connections.
class AdmittingServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AdmittingServer)

public:
    using RequestHandler
        = std::function<void(const AdmittedClient& client, FrameChannel& channel, const QJsonObject& request)>;
    // Where the refusal lines go; each line comes without line breaks (singleLogLine).
    using LogSink = std::function<void(const QString& line)>;

    // `serviceName` starts the log lines ("helper", "tunnel").
    AdmittingServer(QString serviceName, ClientAdmission admission, LogSink log, QObject* parent = nullptr);
    ~AdmittingServer() override;

    void setRequestHandler(RequestHandler handler) { m_handler = std::move(handler); }

    // Far more than one user's programs hold at once, and the total well below the descriptors the
    // service units allow (LimitNOFILE), which the services' own work needs too.
    static constexpr int defaultConnectionsPerUser = 64;
    static constexpr int defaultConnections = 512;
    // Clients connect again when they need to; a silent connection only holds a descriptor.
    static constexpr std::chrono::milliseconds defaultIdleTimeOut = std::chrono::minutes(5);
    // Two connections' worth: a client reads its replies, and one that does not gains nothing from more
    // connections.
    static constexpr qsizetype defaultUnsentBytesPerUser = 2 * FrameChannel::maxUnsentBytes;

    void setConnectionLimits(int perUser, int total);
    void setIdleTimeOut(std::chrono::milliseconds timeOut) { m_idleTimeOut = timeOut; }
    // For connections admitted from now on (FrameChannel::defaultFrameTimeLimit).
    void setFrameTimeLimit(std::chrono::milliseconds limit) { m_frameTimeLimit = limit; }
    // For connections admitted from now on.
    void setUnsentBytesPerUser(qsizetype limit) { m_unsentBytesPerUser = limit; }
    // The connection waits for what the service pushes (a status subscription): it is never idle.
    void keepOpen(FrameChannel& channel);

    // Listens on the socket the service manager passed (socket activation) or else on the path.
    bool listen(const QString& socketPath);
    // Judges these programs on a worker now (the product's installed clients), so that their first clients are
    // admitted at once, whatever else waits for the workers then.
    void warmUp(const QStringList& programs);
    QString errorString() const { return m_server.errorString(); }

    // The reason a refused client reads in the refusal frame.
    static QString refusalReason(const AdmissionRefusal& refusal);

private:
    using Verdict = std::expected<AdmittedClient, AdmissionRefusal>;
    static constexpr std::size_t workerCount = 4;

    struct Waiting
    {
        qintptr descriptor = -1;
        uid_t uid = 0;
        PeerIdentity peer; // the process
    };
    struct Admitted
    {
        FrameChannel* channel = nullptr;
        qintptr descriptor = -1; // the channel's, while it is open
        uid_t uid = 0;
        ConnectionDeadlines::Clock::time_point lastRequest;
        bool keptOpen = false;
    };

    void admitLater(qintptr descriptor);
    // Hands waiting admissions to the workers that are free.
    void startAdmissions();
    std::optional<AdmissionRefusal> overLimit(uid_t uid) const;
    void release(uid_t uid);
    void reapHungUp();
    // The first of the verdict and the time limit decides; later ones find the ticket gone.
    void conclude(quint64 ticket, const Verdict& verdict);
    void serve(quint64 ticket, const Waiting& waiting, const AdmittedClient& admitted);
    // A connection's deadline passed: its admission took too long, or it may have been idle for too long.
    void deadlinePassed(quint64 ticket);
    // A channel around the accepted descriptor, or none (the descriptor closed) when the socket is unusable.
    FrameChannel* channelFor(qintptr descriptor);
    // `peer` is the refused process, when the kernel named it.
    void refuse(qintptr descriptor, const AdmissionRefusal& refusal, const std::optional<PeerIdentity>& peer);
    void refuse(FrameChannel& channel, const AdmissionRefusal& refusal, const std::optional<PeerIdentity>& peer);
    void logRefusal(const QString& reason, const std::optional<PeerIdentity>& peer);

    QString m_serviceName;
    ClientAdmission m_admission;
    // A few reasons a user, and far more users than a machine has at once.
    LimitedLog m_refusalLog;
    RequestHandler m_handler;
    static constexpr std::chrono::milliseconds admissionTimeLimit = std::chrono::seconds(10);
    int m_limitPerUser = defaultConnectionsPerUser;
    int m_limit = defaultConnections;
    std::chrono::milliseconds m_idleTimeOut = defaultIdleTimeOut;
    qsizetype m_unsentBytesPerUser = defaultUnsentBytesPerUser;
    // Each user's, shared by their admitted connections, which alone keep it.
    QHash<uid_t, std::weak_ptr<SharedBacklog>> m_backlogs;
    QHash<uid_t, int> m_connectionsPerUser; // awaiting their verdict or admitted, until they close
    int m_connections = 0;
    quint64 m_lastTicket = 0;
    QHash<quint64, Waiting> m_pending; // connections awaiting their verdict, by ticket
    QHash<quint64, Admitted> m_admitted; // by the ticket they had
    ConnectionDeadlines m_deadlines;
    std::chrono::milliseconds m_frameTimeLimit = FrameChannel::defaultFrameTimeLimit;
    FrameReadTurns m_readTurns; // the users' turns at the server's thread
    AdmissionQueue m_queue { workerCount };
    GenerationGate m_gate; // advanced when the server goes: admissions not yet begun are skipped
    std::optional<SerialQueueSet> m_workers { std::in_place, "admission", workerCount };
    DescriptorServer m_server;
};

} // namespace zarvo
