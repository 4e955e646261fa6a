#pragma once

#include "ZarvoFoundation/FrameChannel.h"
#include "ZarvoRootService/ClientAdmission.h"

#include <QJsonObject>
#include <QLocalServer>
#include <QObject>
#include <QString>

#include <functional>

namespace zarvo {

// The socket of a root service (zarvo-helper, ZarvoTunnel). Each connection is admitted by ClientAdmission
// before anything it sends is read: the caller's uid is the kernel's, taken from the socket, never from a
// frame. A client that is not admitted gets the one refusal frame ({"refused": "permission denied: ..."}),
// the service's log gets one line "<service>: refused a client: permission denied: <reason>", and the
// connection is closed. An admitted client is served through a FrameChannel on this server's thread: each
// frame it sends goes to the request handler with the client and the channel. A broken frame closes that
// connection; a closed connection's channel is deleted (later, never inside a handler).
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

    // Listens on the socket the service manager passed (socket activation) or else on the path.
    bool listen(const QString& socketPath);
    QString errorString() const { return m_server.errorString(); }

    // The reason a refused client reads in the refusal frame.
    static QString refusalReason(const AdmissionRefusal& refusal);

private:
    void acceptPending();
    void refuse(FrameChannel& channel, const AdmissionRefusal& refusal);

    QString m_serviceName;
    ClientAdmission m_admission;
    LogSink m_log;
    RequestHandler m_handler;
    QLocalServer m_server;
};

} // namespace zarvo
