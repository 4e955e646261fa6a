#include "ZarvoClient/Backend/Transfer/QKDTransport.h"

#include "ZarvoClient/Backend/Transfer/ControlPayload.h"
#include "ZarvoClient/Backend/Transfer/DeviceDetails.h"
#include "ZarvoClient/Backend/Transfer/PeerList.h"
#include "ZarvoClient/Backend/Transfer/QKDSettings.h"
#include "ZarvoClient/Backend/Transfer/RelayDropCause.h"
#include "ZarvoClient/Backend/Transfer/TimestampedLog.h"
#include "ZarvoClient/Backend/Transfer/TransferFlows.h"
#include "ZarvoClient/Backend/Transfer/TransportID.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoFoundation/InstalledInstance.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <algorithm>

namespace zarvo {

namespace {

constexpr int oneShotCloseDelayMs = 300;
// A one-shot socket that neither opens nor fails goes after this long.
constexpr int oneShotLifetimeMs = 30000;
constexpr int retiredSocketGraceMs = 2000;
// Set on a one-shot socket once its failure is logged.
const char* const endedProperty = "zarvoEnded";

QString text(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<QString> stringField(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// A replaced socket says goodbye with its close code, or is dropped when the relay does not answer.
void retire(QWebSocket* socket, QWebSocketProtocol::CloseCode code)
{
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(retiredSocketGraceMs, socket, &QObject::deleteLater);
    RelayDropCause::closeHere(socket, code);
}

} // namespace

QKDTransport::QKDTransport(DeviceDetails& deviceDetails)
    : m_deviceDetails(deviceDetails)
    , m_thread(idleOwnedThread(QStringLiteral("QKDTransport")))
{
    m_context = new QObject;
    m_context->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_context, &QObject::deleteLater);
}

QKDTransport::~QKDTransport()
{
    onExecutor([this] {
        m_isRunning = false;
        m_generation.advance();
        for (QWebSocket* socket : m_context->findChildren<QWebSocket*>()) {
            socket->disconnect(m_context);
            socket->abort();
            delete socket;
        }
        m_socket = nullptr;
    });
}

QKDTransport& QKDTransport::shared()
{
    return InstalledInstance<QKDTransport>::get();
}

void QKDTransport::setFlows(TransferFlows& flows)
{
    onExecutor([this, &flows] { m_flows = &flows; });
}

void QKDTransport::start(const QString& commonName, const QString& uri, bool qkdReady, const QString& localIP)
{
    post([this, commonName, uri, qkdReady, localIP] { startOnExecutor(commonName, uri, qkdReady, localIP); });
}

void QKDTransport::stop()
{
    post([this] { stopOnExecutor(); });
}

void QKDTransport::onExecutor(const std::function<void()>& job) const
{
    if (QThread::currentThread() == m_thread.get())
        job();
    else if (m_thread->isRunning())
        QMetaObject::invokeMethod(m_context, job, Qt::BlockingQueuedConnection);
    else
        job(); // nothing runs on the thread before it starts
}

void QKDTransport::post(std::function<void()> job) const
{
    startOnDemand(*m_thread);
    QMetaObject::invokeMethod(m_context, std::move(job), Qt::QueuedConnection);
}

void QKDTransport::postAfter(std::chrono::milliseconds delay, std::function<void()> job) const
{
    post([this, delay, job = std::move(job)] { QTimer::singleShot(delay, m_context, job); });
}

void QKDTransport::record(const QString& text)
{
    TimestampedLog::append(TimestampedLog::relayLogFile(), text);
}

void QKDTransport::setReconnectDelayForTesting(std::chrono::milliseconds delay)
{
    m_reconnectDelayMs = delay.count();
}

void QKDTransport::startOnExecutor(const QString& commonName, const QString& uri, bool qkdReady, const QString& localIP)
{
    const QUrl url(uri, QUrl::StrictMode);
    if (uri.isEmpty() || !url.isValid())
        return;
    if (m_isRunning) {
        if (uri == m_relayURL)
            return;
        Log::client(QStringLiteral("QKD relay address changed; moving to ") + uri);
        record(QStringLiteral("--- relay moved from ") + m_relayURL + QStringLiteral(" to ") + uri);
        closeSocket();
    }
    m_myID = normalisedTransportID(commonName);
    m_relayURL = uri;
    m_isRunning = true;
    Log::client(QStringLiteral("QKD transport connecting as ") + m_myID);
    record(QStringLiteral("--- connecting as ") + m_myID + QStringLiteral(" to ") + uri);
    connectTo(url, qkdReady, localIP);
}

void QKDTransport::stopOnExecutor()
{
    m_isRunning = false;
    m_dropLogged = false;
    m_generation.advance();
    closeSocket();
    if (m_flows)
        m_flows->failAllPendingSends();
}

void QKDTransport::closeSocket()
{
    if (!m_socket)
        return;
    retire(m_socket, QWebSocketProtocol::CloseCodeGoingAway);
    m_socket = nullptr;
}

void QKDTransport::connectTo(const QUrl& url, bool qkdReady, const QString& localIP)
{
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("ws") && scheme != QLatin1String("wss")) || url.host().isEmpty()) {
        const QString absolute = url.toString(QUrl::FullyEncoded);
        record(QStringLiteral("--- refused url ") + absolute);
        Log::error(QStringLiteral("QKD transport URL is not usable: ") + absolute);
        m_isRunning = false;
        return;
    }
    // The previous socket has already failed or been closed.
    if (m_socket) {
        m_socket->disconnect(m_context);
        m_socket->deleteLater();
    }
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, m_context);
    m_socket = socket;
    const std::uint64_t generation = m_generation.advance();

    QObject::connect(socket, &QWebSocket::textMessageReceived, m_context,
        [this, qkdReady, localIP](const QString& frame) { received(frame, qkdReady, localIP); });
    RelayDropCause::watch(socket, m_context,
        [this, generation, qkdReady, localIP](const QString& cause) { dropped(generation, qkdReady, localIP, cause); });
    QObject::connect(socket, &QWebSocket::connected, m_context, [this] {
        if (!m_dropLogged)
            return;
        m_dropLogged = false;
        Log::client(QStringLiteral("QKD transport reconnected"));
    });
    socket->open(url);
}

void QKDTransport::received(const QString& frame, bool qkdReady, const QString& localIP)
{
    record(frame);
    const QJsonDocument parsed = QJsonDocument::fromJson(frame.toUtf8());
    if (parsed.isObject())
        handle(parsed.object(), qkdReady, localIP);
}

void QKDTransport::dropped(std::uint64_t generation, bool qkdReady, const QString& localIP, const QString& description)
{
    record(QStringLiteral("--- dropped: ") + description);
    if (!m_dropLogged && m_isRunning) {
        m_dropLogged = true;
        Log::error(QStringLiteral("QKD transport dropped: ") + description + QStringLiteral("; retrying"));
    }
    QTimer::singleShot(
        std::chrono::milliseconds(m_reconnectDelayMs.load()), m_context, [this, generation, qkdReady, localIP] {
            if (m_isRunning && m_generation.isCurrent(generation))
                reconnect(qkdReady, localIP);
        });
}

void QKDTransport::reconnect(bool qkdReady, const QString& localIP)
{
    const QUrl url(m_relayURL, QUrl::StrictMode);
    if (m_relayURL.isEmpty() || !url.isValid()) {
        m_isRunning = false;
        return;
    }
    connectTo(url, qkdReady, localIP);
}

void QKDTransport::handle(const QJsonObject& message, bool qkdReady, const QString& /*localIP*/)
{
    const QJsonValue requestType = message.value(QLatin1String("request_type"));
    if (requestType == QLatin1String("get_user_data") || requestType == QLatin1String("get_user_apps")) {
        answerTower(requestType.toString(), message);
        return;
    }
    const bool relayed = requestType == QLatin1String("agent.file_transfer");

    QJsonObject effective = message;
    QString payload = stringField(message, "payload").value_or(QString());
    const ControlPayload::Search search = findControlPayload(message);
    if (search.senderConflict) {
        // Only the relay sets the outer "from"; an inner one naming someone else is a peer posing as another.
        Log::client(QStringLiteral("ignored a relay message whose sender does not match the relay's"));
        return;
    }
    if (search.control) {
        effective = *search.control;
        if (relayed && !effective.value(QLatin1String("external")).isBool())
            effective.insert(QLatin1String("external"), true);
        payload = stringField(effective, "payload").value_or(QString());
    }
    const QString word = ControlPayload::word(payload);
    const std::optional<QString> from = stringField(effective, "from");

    if (word.startsWith(QLatin1String(ControlPayload::responsePrefix))) {
        const bool accepted = word.endsWith(QLatin1Char('Y'));
        Log::client(QStringLiteral("transfer ") + (accepted ? QStringLiteral("accepted") : QStringLiteral("refused"))
            + QStringLiteral(" by ") + from.value_or(QStringLiteral("peer")));
        if (!accepted && from && m_flows)
            m_flows->refused(*from);
        return;
    }
    if (word == QLatin1String(ControlPayload::readyToReceive)) {
        if (m_flows)
            m_flows->readyToReceive(from);
        return;
    }
    if (word == QLatin1String(ControlPayload::queued)) {
        Log::client(QStringLiteral("transfer queued by the peer"));
        return;
    }
    if (word == QLatin1String(ControlPayload::prompt)) {
        answerPrompt(effective);
        return;
    }
    if (word == QLatin1String(ControlPayload::abort)) {
        answerAbort(effective);
        return;
    }

    if (!word.isEmpty())
        Log::client(QStringLiteral("relay payload not handled: ") + word);
    if (effective.contains(QLatin1String("users"))) {
        // The relay's own lists carry no sender; one relayed from a peer could redirect files.
        if (from && !from->isEmpty()) {
            Log::client(QStringLiteral("ignored a user list relayed from ") + *from);
            return;
        }
        adoptPeers(effective.value(QLatin1String("users")));
        announceQKD(qkdReady);
    }
}

void QKDTransport::answerTower(const QString& requestType, const QJsonObject& message)
{
    const std::optional<QString> from = stringField(message, "from");
    if (from && !from->isEmpty()) {
        // Tower requests come from the relay itself; a peer may not read this device's details.
        Log::client(QStringLiteral("ignored a tower request relayed from ") + *from);
        return;
    }
    const QString commandID = stringField(message, "command_id").value_or(QString());
    if (requestType == QLatin1String("get_user_data")) {
        send({
            { QStringLiteral("type"), QStringLiteral("agent.client_tunnel_data") },
            { QStringLiteral("command_id"), commandID },
            { QStringLiteral("payload"), m_deviceDetails.payload() },
        });
        Log::client(QStringLiteral("Answered the tower's device-details request (") + commandID + QStringLiteral(")."));
        return;
    }
    send({
        { QStringLiteral("type"), QStringLiteral("agent.client_tunnel_apps") },
        { QStringLiteral("command_id"), commandID },
        { QStringLiteral("payload"), QJsonObject { { QStringLiteral("get_apps"), m_deviceDetails.applications() } } },
    });
    Log::client(QStringLiteral("Answered the tower's application-list request (") + commandID + QStringLiteral(")."));
}

void QKDTransport::answerPrompt(const QJsonObject& control)
{
    const QString from = stringField(control, "from").value_or(QString());
    if (!m_pendingIncomingPeerID && !m_activeReceive) {
        m_pendingIncomingPeerID = from;
        post([this, control] {
            if (m_flows)
                m_flows->incomingRequest(control);
        });
        return;
    }
    const QString busyWith = m_pendingIncomingPeerID ? *m_pendingIncomingPeerID : m_activeReceive->peerID;
    if (normalisedTransportID(busyWith) == normalisedTransportID(from))
        return;
    send({ { QStringLiteral("target_id"), from }, { QStringLiteral("payload"), QStringLiteral("QKD_RESPONSE: N") } });
}

void QKDTransport::answerAbort(const QJsonObject& control)
{
    const QString from = stringField(control, "from").value_or(QString());
    if (!abortMatchesCurrentTransfer(from)) {
        Log::client(
            QStringLiteral("ignored stale ABORT from ") + (from.isEmpty() ? QStringLiteral("unknown peer") : from));
        return;
    }
    EventBus::shared().publish(AppEvents::transferAborted { displayName(from).value_or(from) });
    if (m_flows)
        m_flows->aborted(from);
}

void QKDTransport::announceQKD(bool qkdReady)
{
    send({
        { QStringLiteral("qkd_ready"), qkdReady ? QStringLiteral("True") : QStringLiteral("False") },
        { QStringLiteral("qkd_sae_endpoint"), QKDSettings::loadStored().endpoint },
    });
}

bool QKDTransport::send(const QJsonObject& message)
{
    if (!m_socket)
        return false;
    const QString frame = text(message);
    record(QStringLiteral(">>> ") + frame);
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        Log::error(QStringLiteral("relay send failed: the relay socket is not open"));
        return false;
    }
    if (m_socket->sendTextMessage(frame) <= 0) {
        Log::error(QStringLiteral("relay send failed: ") + m_socket->errorString());
        return false;
    }
    return true;
}

void QKDTransport::sendAbortReliably(const QString& targetID, const QString& filename)
{
    const QJsonObject message {
        { QStringLiteral("target_id"), normalisedTransportID(targetID) },
        { QStringLiteral("payload"), QStringLiteral("ABORT") },
        { QStringLiteral("meta"),
            QJsonObject { { QStringLiteral("filename"), filename }, { QStringLiteral("size"), QStringLiteral("0") } } },
    };
    if (send(message))
        return;
    const QUrl url(m_relayURL, QUrl::StrictMode);
    if (m_relayURL.isEmpty() || !url.isValid()) {
        Log::error(QStringLiteral("could not create one-shot ABORT socket"));
        return;
    }
    const QString frame = text(message);
    auto* oneShot = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, m_context);
    QObject::connect(oneShot, &QWebSocket::connected, oneShot, [oneShot, frame] {
        oneShot->sendTextMessage(frame);
        QTimer::singleShot(oneShotCloseDelayMs, oneShot, [oneShot, frame] {
            record(QStringLiteral(">>> ") + frame + QStringLiteral(" [one-shot]"));
            retire(oneShot, QWebSocketProtocol::CloseCodeNormal);
        });
    });
    QObject::connect(oneShot, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), oneShot, [oneShot] {
        if (oneShot->property(endedProperty).toBool())
            return;
        oneShot->setProperty(endedProperty, true);
        Log::error(QStringLiteral("one-shot ABORT failed: ") + oneShot->errorString());
        retire(oneShot, QWebSocketProtocol::CloseCodeNormal);
    });
    QTimer::singleShot(oneShotLifetimeMs, oneShot, &QObject::deleteLater);
    oneShot->open(url);
}

bool QKDTransport::abortMatchesCurrentTransfer(const QString& from) const
{
    const QString key = normalisedTransportID(from);
    // An ABORT that names no sender cannot be tied to any transfer, so it cancels none.
    if (key.isEmpty())
        return false;
    const auto matches = [&key](const QString& id) { return normalisedTransportID(id) == key; };
    if (m_pendingIncomingPeerID && matches(*m_pendingIncomingPeerID))
        return true;
    if (m_activeReceive && matches(m_activeReceive->peerID))
        return true;
    return m_flows && m_flows->sendPeerKeys().contains(key);
}

std::optional<QString> QKDTransport::displayName(const QString& transportID) const
{
    const QString key = normalisedTransportID(transportID);
    const auto peer = std::find_if(m_peers.begin(), m_peers.end(),
        [&key](const TransferPeer& candidate) { return normalisedTransportID(candidate.commonname) == key; });
    if (peer == m_peers.end())
        return std::nullopt;
    return peer->displayName();
}

void QKDTransport::adoptPeers(const QJsonValue& users)
{
    std::optional<QList<TransferPeer>> peers = PeerList::fromRelayUsers(users, m_myID);
    if (!peers)
        return;
    m_peers = std::move(*peers);
    const auto online
        = std::count_if(m_peers.begin(), m_peers.end(), [](const TransferPeer& peer) { return peer.isReachable; });
    Log::client(QStringLiteral("relay users: %1 listed, %2 online").arg(m_peers.size()).arg(online));
    EventBus::shared().publish(AppEvents::peersUpdated { m_peers });
}

} // namespace zarvo
