/*
 * Puts the tunnel service behind a socket: a request is checked against the authorisation table,
 * passed to TunnelService::handle() and answered under the id it came with. Log reads leave that
 * path for a set of reader queues and reply through the channel's writer. A subscribe request also
 * enters its channel in m_subscribers, and the service's signals then go out as events to the
 * channels of the uid they concern.
 */
#include "ZarvoTunnel/Core/TunnelServer.h"

#include "ZarvoHelperProtocol/Refusal.h"
#include "ZarvoRootService/ServiceAuthorisations.h"
#include "ZarvoTunnel/Core/TunnelService.h"

#include <QDebug>

namespace zarvo {

namespace {

// A frame too large to send would leave the client waiting for an answer, so its channel is closed
// with that error; other send errors are not acted on here.
void sendOrClose(FrameChannel& channel, const QJsonObject& frame)
{
    if (const auto sent = channel.send(frame); !sent && sent.error().code == ChannelError::Code::tooLarge)
        channel.close(sent.error());
}

void tunnelServerLog(const QString& line)
{
    qWarning().noquote() << line;
}

} // namespace

TunnelServer::TunnelServer(ClientAdmission admission, TunnelService& service, QObject* parent)
    : QObject(parent)
    , m_service(service)
    , m_authorisation(QStringLiteral("tunnel"), ServiceAuthorisations::tunnel(), {},
          std::make_shared<LimitedLog>(QStringLiteral("tunnel"), &tunnelServerLog))
    , m_server(QStringLiteral("tunnel"), std::move(admission), &tunnelServerLog)
{
    m_server.setRequestHandler([this](const AdmittedClient& client, FrameChannel& channel, const QJsonObject& request) {
        dispatch(client, channel, request);
    });
    using namespace TunnelServiceProtocol;
    connect(
        &m_service, &TunnelService::statusChanged, this, [this](uid_t uid, NEVPNStatus status, const QString& reason) {
            push(uid, statusEvent(static_cast<int>(status), reason));
        });
    connect(&m_service, &TunnelService::logLine, this,
        [this](uid_t uid, const QString& line) { push(uid, logEvent(line)); });
    connect(&m_service, &TunnelService::trafficCounted, this,
        [this](uid_t uid, quint64 bytesIn, quint64 bytesOut) { push(uid, trafficEvent(bytesIn, bytesOut)); });
}

void TunnelServer::dispatch(const AdmittedClient& client, FrameChannel& channel, const QJsonObject& request)
{
    // A method the table does not know is one the service does not know either, and answers so.
    const QString method = request.value(QStringLiteral("method")).toString();
    if (m_authorisation.rule(method) && !m_authorisation.permits(method, client.peer, false)) {
        sendOrClose(channel,
            { { QStringLiteral("id"), request.value(QStringLiteral("id")) }, { QStringLiteral("ok"), false },
                { QStringLiteral("error"), Refusals::word(Refusal::notAuthorized) } });
        return;
    }
    // Caught before handle(), which would read the file on this thread.
    if (method == TunnelServiceProtocol::Method::readLog) {
        readLog(client.peer, channel, request.value(QStringLiteral("id")));
        return;
    }
    QJsonObject reply = m_service.handle(request, client.peer);
    // Copied back as it came, so the client can match replies to requests: a log's reply may come
    // after those to later requests.
    reply.insert(QStringLiteral("id"), request.value(QStringLiteral("id")));
    sendOrClose(channel, reply);
    // The reply is sent before the channel is listed, so a subscriber has the current status
    // before its first event. A channel which that send closed is not listed, and one that
    // subscribes twice stays listed once.
    if (request.value(QStringLiteral("method")).toString() != TunnelServiceProtocol::Method::subscribe
        || !channel.isOpen() || m_subscribers.contains(&channel))
        return;
    m_subscribers.insert(&channel, client.peer.uid);
    m_server.keepOpen(channel);
    connect(&channel, &FrameChannel::closed, this, [this, subscriber = &channel] { m_subscribers.remove(subscriber); });
}

void TunnelServer::readLog(const PeerIdentity& caller, FrameChannel& channel, const QJsonValue& id)
{
    // Taken before anything is queued, then copied into the task, which holds it during the read.
    PerUserLimit::Slot slot = m_logReads.take(caller.uid);
    if (!slot) {
        (void)m_authorisation.refuse(TunnelServiceProtocol::Method::readLog, caller, CallerRefusal::tooManyCalls);
        sendOrClose(channel,
            { { QStringLiteral("id"), id }, { QStringLiteral("ok"), false },
                { QStringLiteral("error"), Refusals::word(Refusal::tooManyCalls) } });
        return;
    }
    // Takes copies of the caller and the id, and a writer in place of the channel, because the
    // references may be gone by the time the task runs. TunnelService::readLog() is called off the
    // service's thread here, so it must not come to use state that changes.
    m_logReaders.async([this, caller, id, writer = channel.writer(), slot] {
        QJsonObject reply = m_service.readLog(caller);
        reply.insert(QStringLiteral("id"), id);
        // A log's tail that escaping swells past a frame goes with as many of its last lines as fit.
        fitLastLines(reply, QLatin1StringView("log"));
        if (const auto sent = writer.send(reply); !sent && sent.error().code == ChannelError::Code::tooLarge)
            writer.close(sent.error());
    });
}

void TunnelServer::push(uid_t uid, const QJsonObject& event)
{
    // A send that fails closes its channel, which leaves the list at once: the list is walked as it was.
    const QHash<FrameChannel*, uid_t> subscribers = m_subscribers;
    for (auto it = subscribers.cbegin(); it != subscribers.cend(); ++it) {
        // The copied list can name channels that an earlier send removed, so contains() has to
        // come before the pointer is used.
        if (it.value() == uid && m_subscribers.contains(it.key()) && it.key()->isOpen())
            sendOrClose(*it.key(), event);
    }
}

} // namespace zarvo
