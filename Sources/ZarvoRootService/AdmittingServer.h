#pragma once

#include "ZarvoFoundation/DescriptorServer.h"
#include "ZarvoFoundation/FrameChannel.h"
#include "ZarvoFoundation/GenerationGate.h"
#include "ZarvoFoundation/SerialQueue.h"
#include "ZarvoRootService/ClientAdmission.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace zarvo {

// The socket of a root service (zarvo-helper, ZarvoTunnel). Each connection is admitted by ClientAdmission
// before anything it sends is read: the caller's uid is the kernel's, taken from the socket, never from a
// frame. A client that is not admitted gets the one refusal frame ({"refused": "permission denied: ..."}),
// the service's log gets one line "<service>: refused a client: permission denied: <reason>", and the
// connection is closed.
//
// Admission reads and hashes the client's program, which may take long or, on a hostile file system, never
// end; it runs on a few workers of the server's own, never on the server's thread, so one stuck admission
// keeps no other client waiting. A client whose admission outlasts the time limit is refused ("admission
// took too long"), and the verdict that comes later is dropped. An admitted client is served through a FrameChannel on
// this server's thread: each frame it sends goes to the request handler with the client and the channel,
// when the kernel stamped all its bytes as written by the admitted process (checkFrameSender); any other
// frame is refused as a client is, and the connection closed. A broken frame
// closes that connection; a closed connection's channel is deleted (later, never inside a handler).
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
    void setAdmissionTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }

    // Listens on the socket the service manager passed (socket activation) or else on the path.
    bool listen(const QString& socketPath);
    QString errorString() const { return m_server.errorString(); }

    // The reason a refused client reads in the refusal frame.
    static QString refusalReason(const AdmissionRefusal& refusal);

private:
    using Verdict = std::expected<AdmittedClient, AdmissionRefusal>;
    static constexpr std::size_t workerCount = 4;

    void admitLater(qintptr descriptor);
    std::size_t leastBusyWorker() const;
    // The first of the verdict and the time limit decides; later ones find the ticket gone.
    void conclude(quint64 ticket, const Verdict& verdict);
    void refuse(FrameChannel& channel, const AdmissionRefusal& refusal);

    QString m_serviceName;
    ClientAdmission m_admission;
    LogSink m_log;
    RequestHandler m_handler;
    std::chrono::milliseconds m_timeLimit = std::chrono::seconds(10);
    quint64 m_lastTicket = 0;
    QHash<quint64, qintptr> m_pending; // descriptors awaiting their verdict, by ticket
    GenerationGate m_gate; // advanced when the server goes: admissions not yet begun are skipped
    std::array<std::atomic<int>, workerCount> m_busy {}; // admissions queued or running, per worker
    std::array<std::unique_ptr<SerialQueue>, workerCount> m_workers;
    DescriptorServer m_server;
};

} // namespace zarvo
