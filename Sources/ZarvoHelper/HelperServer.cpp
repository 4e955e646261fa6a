#include "ZarvoHelper/HelperServer.h"

#include "ZarvoHelper/HelperLog.h"
#include "ZarvoRootService/ServiceSocket.h"

#include <QLocalSocket>
#include <QMetaObject>

namespace zarvo {

namespace {

void writeFrame(QLocalSocket* socket, const QJsonObject& object)
{
    const auto frame = encodeFrame(object);
    if (frame)
        socket->write(*frame);
    else
        socket->disconnectFromServer();
}

} // namespace

HelperServer::HelperServer(ClientAdmission admission, std::shared_ptr<const HelperService> service)
    : m_admission(std::move(admission))
    , m_service(std::move(service))
{
    connect(&m_server, &QLocalServer::newConnection, this, &HelperServer::acceptPending);
}

bool HelperServer::listen(const QString& socketPath)
{
    return listenOnServiceSocket(m_server, socketPath);
}

void HelperServer::acceptPending()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const auto client = m_admission.admit(static_cast<int>(socket->socketDescriptor()));
        if (!client) {
            const QString reason = QStringLiteral("permission denied: ") + client.error().reason;
            HelperLog::write(QStringLiteral("helper: refused a client: ") + reason);
            writeFrame(socket, encodeHelperRefusal(reason));
            socket->disconnectFromServer();
            continue;
        }
        serve(socket, *client);
    }
}

void HelperServer::serve(QLocalSocket* socket, const AdmittedClient& client)
{
    auto reader = std::make_shared<FrameReader>();
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket, client, reader] {
        reader->append(socket->readAll());
        while (true) {
            const auto frame = reader->next();
            if (!frame || (*frame && !dispatch(socket, client, **frame))) {
                socket->disconnectFromServer();
                return;
            }
            if (!*frame)
                return;
        }
    });
}

bool HelperServer::dispatch(QLocalSocket* socket, const AdmittedClient& client, const QJsonObject& frame)
{
    const std::optional<std::uint64_t> id = helperFrameId(frame);
    if (!id)
        return false;
    // Replies may come from any thread; the socket is written on its own, if it is still there.
    QPointer<QLocalSocket> target(socket);
    auto reply = std::make_shared<ReplyOnce>([this, target, id](std::int32_t code, const QString& message) {
        QMetaObject::invokeMethod(this, [target, id, code, message] {
            if (target)
                writeFrame(target.data(), encodeHelperReply(*id, { code, message }));
        });
    });
    const auto call = decodeHelperRequest(frame);
    if (call)
        m_service->handle(*call, client, reply);
    else if (call.error() == HelperRequestError::unknownMethod)
        (*reply)(1, QStringLiteral("unknown_method"));
    else
        (*reply)(1, QStringLiteral("invalid_arguments"));
    return true;
}

} // namespace zarvo
