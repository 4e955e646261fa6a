#pragma once

#include "ZarvoFoundation/SerialQueueSet.h"
#include "ZarvoRootService/AdmittingServer.h"
#include "ZarvoRootService/CallerAuthorisation.h"
#include "ZarvoRootService/PerUserLimit.h"
#include "ZarvoTunnelKit/TunnelServiceProtocol.h"

#include <QHash>
#include <QObject>

namespace zarvo {

class TunnelService;

// The service's socket: the admitting server of the root services (the caller's uid is the kernel's),
// with each request handed to the service and its reply written back; connections that subscribed also
// get their user's status changes, log lines and byte totals, and may go on sending requests. Each request is first
// decided by the tunnel's authorisation table (ServiceAuthorisations::tunnel()): a user's tunnel is the user's own; a
// refusal is answered
// {"ok": false, "error": "not_authorized"}. A log is read on a few readers of the server's own, never on the thread
// that serves everyone, at most maxLogReadsPerUser of a user's at once; one more is answered "too_many_calls".
class TunnelServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TunnelServer)

public:
    TunnelServer(ClientAdmission admission, TunnelService& service, QObject* parent = nullptr);

    // Listens on the socket the service manager passed (socket activation) or else on the path.
    bool listen(const QString& socketPath) { return m_server.listen(socketPath); }
    QString errorString() const { return m_server.errorString(); }
    // The client programs whose first connections are admitted at once (AdmittingServer::warmUp).
    void warmUp(const QStringList& programs) { m_server.warmUp(programs); }

    // Half the readers: one user's reads never keep another's waiting.
    static constexpr int maxLogReadsPerUser = 2;

private:
    void dispatch(const AdmittedClient& client, FrameChannel& channel, const QJsonObject& request);
    void push(uid_t uid, const QJsonObject& event);
    void readLog(const PeerIdentity& caller, FrameChannel& channel, const QJsonValue& id);

    TunnelService& m_service;
    CallerAuthorisation m_authorisation;
    QHash<FrameChannel*, uid_t> m_subscribers; // until their connection closes
    PerUserLimit m_logReads { maxLogReadsPerUser };
    AdmittingServer m_server;
    // Declared last: the reads under way end before the rest goes.
    SerialQueueSet m_logReaders { "TunnelLogReader", 2 * maxLogReadsPerUser };
};

} // namespace zarvo
