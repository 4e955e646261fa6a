#include "ZarvoRootService/AdmittingServer.h"

#include "ZarvoRootService/LogLine.h"
#include "ZarvoRootService/ServiceSocket.h"

#include <QLocalSocket>

namespace zarvo {

AdmittingServer::AdmittingServer(QString serviceName, ClientAdmission admission, LogSink log, QObject* parent)
    : QObject(parent)
    , m_serviceName(std::move(serviceName))
    , m_admission(std::move(admission))
    , m_log(std::move(log))
{
    connect(&m_server, &QLocalServer::newConnection, this, &AdmittingServer::acceptPending);
}

// The channels are children of this server and go with it, before the listening socket.
AdmittingServer::~AdmittingServer()
{
    qDeleteAll(findChildren<FrameChannel*>(Qt::FindDirectChildrenOnly));
}

bool AdmittingServer::listen(const QString& socketPath)
{
    return listenOnServiceSocket(m_server, socketPath);
}

QString AdmittingServer::refusalReason(const AdmissionRefusal& refusal)
{
    return QStringLiteral("permission denied: ") + refusal.reason;
}

void AdmittingServer::acceptPending()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        const auto client = m_admission.admit(static_cast<int>(socket->socketDescriptor()));
        auto* channel = new FrameChannel(socket, maxFrameSize, this);
        connect(channel, &FrameChannel::closed, channel, &QObject::deleteLater);
        if (!client) {
            refuse(*channel, client.error());
            continue;
        }
        connect(channel, &FrameChannel::frameReceived, this,
            [this, channel, admitted = *client](const QJsonObject& request) {
                if (m_handler)
                    m_handler(admitted, *channel, request);
            });
    }
}

void AdmittingServer::refuse(FrameChannel& channel, const AdmissionRefusal& refusal)
{
    const QString reason = refusalReason(refusal);
    if (m_log)
        m_log(singleLogLine(m_serviceName + QStringLiteral(": refused a client: ") + reason));
    // Nothing the client sent is read: the refusal goes out, then the connection closes.
    (void)channel.send(encodeRefusalFrame(reason));
    channel.close({ ChannelError::Code::refused, reason });
}

} // namespace zarvo
