#pragma once

#include "ZarvoRootService/ClientAdmission.h"
#include "ZarvoTunnelKit/TunnelServiceProtocol.h"

#include <QLocalServer>
#include <QObject>

class QLocalSocket;

namespace zarvo {

class TunnelService;

// The service's socket: admits each connection by its peer's signature (the caller's uid is the
// kernel's), reads request frames and writes the replies; connections that subscribed also get their
// user's status changes. A broken frame closes that connection.
class TunnelServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TunnelServer)

public:
    TunnelServer(ClientAdmission admission, TunnelService& service, QObject* parent = nullptr);

    // Listens on the socket the service manager passed (socket activation) or else on the path.
    bool listen(const QString& socketPath);
    QString errorString() const { return m_server.errorString(); }

private:
    void acceptPending();
    void serve(QLocalSocket* socket, const AdmittedClient& client);
    void pushStatus(uid_t uid, NEVPNStatus status);

    QLocalServer m_server;
    ClientAdmission m_admission;
    TunnelService& m_service;
};

} // namespace zarvo
