#pragma once

#include "ZarvoHelper/Core/HelperService.h"
#include "ZarvoRootService/AdmittingServer.h"

#include <QObject>

#include <memory>

namespace zarvo {

// The helper's socket: the admitting server of the root services, with the helper's requests handed to
// the service. A frame that is no request at all closes that connection.
class HelperServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HelperServer)

public:
    HelperServer(ClientAdmission admission, std::shared_ptr<const HelperService> service);

    // Listens on the socket the service manager passed (socket activation) or else on the path.
    bool listen(const QString& socketPath) { return m_server.listen(socketPath); }
    QString errorString() const { return m_server.errorString(); }

private:
    void dispatch(const AdmittedClient& client, FrameChannel& channel, const QJsonObject& frame) const;

    std::shared_ptr<const HelperService> m_service;
    AdmittingServer m_server;
};

} // namespace zarvo
