#pragma once

#include "ZarvoRootService/ClientAdmission.h"
#include "ZarvoFoundation/FrameCodec.h"
#include "ZarvoHelper/HelperService.h"

#include <QLocalServer>
#include <QObject>
#include <QPointer>

#include <memory>

class QLocalSocket;

namespace zarvo {

// The helper's socket: admits each new connection by its peer's signature, then reads request frames and
// hands them to the service. A broken frame or a malformed request closes that connection.
class HelperServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HelperServer)

public:
    HelperServer(ClientAdmission admission, std::shared_ptr<const HelperService> service);

    // Listens on the socket the service manager passed (socket activation) or else on the path.
    bool listen(const QString& socketPath);
    QString errorString() const { return m_server.errorString(); }

private:
    void acceptPending();
    void serve(QLocalSocket* socket, const AdmittedClient& client);
    // Hands one request to the service; false when the frame is no request at all.
    bool dispatch(QLocalSocket* socket, const AdmittedClient& client, const QJsonObject& frame);

    QLocalServer m_server;
    ClientAdmission m_admission;
    std::shared_ptr<const HelperService> m_service;
};

} // namespace zarvo
