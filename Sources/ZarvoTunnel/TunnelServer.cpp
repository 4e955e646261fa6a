#include "ZarvoTunnel/TunnelServer.h"

#include "ZarvoFoundation/FrameCodec.h"
#include "ZarvoRootService/LogLine.h"
#include "ZarvoRootService/ServiceSocket.h"
#include "ZarvoTunnel/TunnelService.h"

#include <QLocalSocket>

#include <memory>

namespace zarvo {

namespace {

const char* const subscribedProperty = "zarvoSubscribedUid";

void writeFrame(QLocalSocket* socket, const QJsonObject& object)
{
    if (const auto frame = encodeFrame(object))
        socket->write(*frame);
    else
        socket->disconnectFromServer();
}

} // namespace

TunnelServer::TunnelServer(ClientAdmission admission, TunnelService& service, QObject* parent)
    : QObject(parent)
    , m_admission(std::move(admission))
    , m_service(service)
{
    connect(&m_server, &QLocalServer::newConnection, this, &TunnelServer::acceptPending);
    connect(&m_service, &TunnelService::statusChanged, this, &TunnelServer::pushStatus);
}

bool TunnelServer::listen(const QString& socketPath)
{
    return listenOnServiceSocket(m_server, socketPath);
}

void TunnelServer::acceptPending()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const auto client = m_admission.admit(static_cast<int>(socket->socketDescriptor()));
        if (!client) {
            qWarning().noquote() << "tunnel: refused a client:" << singleLogLine(client.error().reason);
            writeFrame(socket,
                { { QStringLiteral("ok"), false },
                    { QStringLiteral("error"), QStringLiteral("permission denied: ") + client.error().reason } });
            socket->disconnectFromServer();
            continue;
        }
        serve(socket, *client);
    }
}

void TunnelServer::serve(QLocalSocket* socket, const AdmittedClient& client)
{
    auto reader = std::make_shared<FrameReader>();
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket, client, reader] {
        reader->append(socket->readAll());
        while (true) {
            const auto frame = reader->next();
            if (!frame) {
                socket->disconnectFromServer();
                return;
            }
            if (!*frame)
                return;
            const QJsonObject& request = **frame;
            QJsonObject reply = m_service.handle(request, client.peer);
            reply.insert(QStringLiteral("id"), request.value(QStringLiteral("id")));
            writeFrame(socket, reply);
            if (request.value(QStringLiteral("method")).toString() == TunnelServiceProtocol::Method::subscribe)
                socket->setProperty(subscribedProperty, static_cast<qulonglong>(client.peer.uid));
        }
    });
}

void TunnelServer::pushStatus(uid_t uid, NEVPNStatus status)
{
    const QJsonObject event { { QStringLiteral("event"), QStringLiteral("status") },
        { QStringLiteral("status"), static_cast<int>(status) } };
    for (QLocalSocket* socket : findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly)) {
        const QVariant subscribed = socket->property(subscribedProperty);
        if (subscribed.isValid() && subscribed.toULongLong() == uid && socket->state() == QLocalSocket::ConnectedState)
            writeFrame(socket, event);
    }
}

} // namespace zarvo
