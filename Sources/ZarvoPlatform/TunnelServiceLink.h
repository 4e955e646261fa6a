#pragma once

#include "ZarvoFoundation/ChannelError.h"

#include "ZarvoPlatform/TunnelServiceError.h"
#include "ZarvoTunnelKit/TunnelServiceProtocol.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>

namespace zarvo {

class FrameChannel;

// The client's one connection to the tunnel service ZarvoTunnel. The first call opens it and subscribes, so the
// service pushes the user's tunnel status, byte totals and log lines on it; it is then kept for every later
// request while the client runs. When the service ends it (restarted, stopped, or refusing), serviceLost fires
// once with the reason and the next call opens a new connection.
//
// call() blocks its thread up to the time limit and may be made from any thread but the link's own. The signals
// are emitted on the link's own thread, in the order the service sent them; receivers that need another thread
// connect with a context object, and none may call back into the link synchronously.
class TunnelServiceLink final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TunnelServiceLink)

public:
    TunnelServiceLink(QString socketPath, std::chrono::milliseconds timeLimit, QObject* parent = nullptr);
    ~TunnelServiceLink() override;

    // The reply of one request; a reply with "ok" false is the service's refusal, with its text.
    std::expected<QJsonObject, TunnelServiceError> call(QLatin1StringView method, QJsonObject arguments = {});

    // Ends the open connection, after the push being delivered if one is: once it returns no push is delivered
    // until a later call connects anew. Not from a receiver of the link's signals.
    void close();

    QString socketPath() const { return m_socketPath; }
    // Connections made so far.
    int connectionsOpened() const;

signals:
    // The subscription's reply on each new connection: the status then, and the totals of a running tunnel.
    void subscribed(const QJsonObject& reply);
    // `reason` as the service gives it with the status (TunnelServiceProtocol::Event::status).
    void statusPushed(NEVPNStatus status, const QString& reason);
    void trafficPushed(quint64 bytesIn, quint64 bytesOut);
    void logLinePushed(const QString& line);
    // The open connection ended; `reason` says how.
    void serviceLost(const TunnelServiceError& reason);

private:
    std::expected<FrameChannel*, TunnelServiceError> openChannel(std::chrono::milliseconds timeLimit);
    void readPush(const QJsonObject& frame);

    QString m_socketPath;
    std::chrono::milliseconds m_timeLimit;
    mutable std::mutex m_lock; // guards the channel and the count; held through each call
    std::unique_ptr<FrameChannel> m_channel;
    int m_connectionsOpened = 0;
};

// How a failure of the connection reads as a failure of the service.
TunnelServiceError tunnelServiceError(const ChannelError& error, bool connecting);

} // namespace zarvo
