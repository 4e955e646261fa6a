#pragma once

#include "ZarvoHelper/Core/HelperService.h"
#include "ZarvoRootService/AdmittingServer.h"

#include <QHash>
#include <QObject>

#include <memory>

namespace zarvo {

// The helper's socket: the admitting server of the root services, with the helper's requests handed to
// the service. A frame that is no request at all closes that connection. A call beyond its user's calls in flight
// is answered "too_many_calls" once on its connection; the connection's further calls while its user stays there
// are read and dropped unanswered, and after maxUnansweredCalls of them the connection is closed: refusing a flood
// costs the server's thread next to nothing.
class HelperServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HelperServer)

public:
    static constexpr int maxUnansweredCalls = 16;

    HelperServer(ClientAdmission admission, std::shared_ptr<const HelperService> service);

    // Listens on the socket the service manager passed (socket activation) or else on the path.
    bool listen(const QString& socketPath) { return m_server.listen(socketPath); }
    QString errorString() const { return m_server.errorString(); }
    // The client programs whose first connections are admitted at once (AdmittingServer::warmUp).
    void warmUp(const QStringList& programs) { m_server.warmUp(programs); }

private:
    void dispatch(const AdmittedClient& client, FrameChannel& channel, const QJsonObject& frame);
    void refuseOverCap(FrameChannel& channel, const SharedReply& reply);

    std::shared_ptr<const HelperService> m_service;
    // Connections once refused for their user's calls in flight, with the calls dropped since, or notRefused when
    // their last call was taken.
    static constexpr int notRefused = -1;
    QHash<const FrameChannel*, int> m_overCap;
    AdmittingServer m_server;
};

} // namespace zarvo
