/*
 * Keeps one WebSocket open for the active account, signs in on it, sends periodic reports and
 * hands incoming frames to the router. Socket and timer work runs on one owned thread, through
 * m_context; other threads reach it by queued or blocking calls, and m_lock guards the connection
 * fields they share. connect() starts a new generation, and callbacks carry the generation they
 * were made for, so late ones from a replaced connection do nothing. Failures meet in
 * scheduleReconnect(), which waits and then goes through connect() again.
 */
#include "ZarvoClient/Backend/Management/ServerSocket.h"

#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/Accounts/CompanyName.h"
#include "ZarvoClient/Backend/Management/FrameRouter.h"
#include "ZarvoClient/Backend/Management/HostName.h"
#include "ZarvoClient/Backend/Management/ManagementAddress.h"
#include "ZarvoClient/Backend/Management/ManagementFrames.h"
#include "ZarvoClient/Backend/Management/NetworkSecurity.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/SecurityFinding.h"
#include "ZarvoClient/Crypto/AccountKeys.h"
#include "ZarvoClient/Crypto/LibOQS.h"
#include "ZarvoFoundation/Clock.h"
#include "ZarvoFoundation/InstalledInstance.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <cmath>

namespace zarvo {

namespace {

constexpr double initialReconnectDelay = 5.0;
constexpr double maximumReconnectDelay = 120.0;
constexpr double heartbeatPeriod = 20.0;
constexpr double statePeriod = 60.0;
constexpr int retiredSocketGraceMs = 2000;
// Far above any message the server sends; a larger one closes the socket with "too much data".
constexpr quint64 incomingMessageLimit = 16 * 1024 * 1024;

// A replaced socket says goodbye with its close code before it goes, or is dropped when the peer does not answer.
// It waits as a child of the socket thread's context, so a service that goes away meanwhile still frees it when
// that thread ends.
void retire(QWebSocket* socket, QObject* context)
{
    // An unconnected socket has no close to wait for and so would not signal disconnected.
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    socket->setParent(context);
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    // Whichever comes first frees the socket: the peer's answer to the close, or this time limit.
    QTimer::singleShot(retiredSocketGraceMs, socket, &QObject::deleteLater);
    socket->close(QWebSocketProtocol::CloseCodeGoingAway);
}

std::shared_ptr<QWebSocket> makeTask(QObject* context)
{
    // The last reference may be dropped on any thread, even inside one of the socket's own
    // signals. The deleter therefore queues the retirement to the socket's thread instead of
    // deleting in place.
    return std::shared_ptr<QWebSocket>(new QWebSocket, [context](QWebSocket* socket) {
        QMetaObject::invokeMethod(
            socket, [socket, context] { retire(socket, context); }, Qt::QueuedConnection);
    });
}

// The host an account's socket must be on: the one its company name names.
QString enrolledHost(const QString& company)
{
    const std::optional<CompanyName::Target> target = CompanyName::parseTarget(company);
    // An empty host makes isUsableSocketURL() refuse the URL, so a company name that does not
    // parse leads to no connection.
    return target ? target->host : QString();
}

} // namespace

ServerSocket& ServerSocket::shared()
{
    return InstalledInstance<ServerSocket>::get();
}

ServerSocket::ServerSocket(FrameRouter& router, StateReport stateReport)
    : m_router(router)
    , m_stateReport(std::move(stateReport))
    , m_incomingMessageLimit(incomingMessageLimit)
    // No account, no socket: the thread starts with the first job.
    , m_thread(idleOwnedThread(QStringLiteral("ServerSocket")))
{
    // Receiver of the jobs, signals and timers. It has to be moved to the thread, because the
    // QThread object itself belongs to the thread that created it.
    m_context = new QObject;
    m_context->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_context, &QObject::deleteLater);
}

ServerSocket::~ServerSocket()
{
    disconnect();
    // A send queued before may have held the socket's last reference: its retirement is queued behind that send
    // and must begin before the thread ends.
    if (m_thread->isRunning())
        runOnSocketThread([] {});
}

bool ServerSocket::isConnected() const
{
    std::lock_guard guard(m_lock);
    // True from the moment the socket opens, shortly before the signed first frame is sent,
    // because send() needs the same flag.
    return m_task && m_handshakeComplete;
}

std::optional<QString> ServerSocket::serverHost() const
{
    std::lock_guard guard(m_lock);
    return ManagementAddress::host(m_wsURL);
}

ServerSocket::Account ServerSocket::connectedAccount() const
{
    std::lock_guard guard(m_lock);
    return { m_companyName, m_email };
}

QString ServerSocket::connectedDeviceID() const
{
    std::lock_guard guard(m_lock);
    return m_deviceID;
}

QString ServerSocket::apiBase() const
{
    std::lock_guard guard(m_lock);
    return ManagementAddress::apiBase(m_wsURL);
}

std::optional<QString> ServerSocket::resolveSocketURL(const QString& raw, const QString& host, bool secure)
{
    return ManagementAddress::resolveSocketURL(raw, host, secure);
}

void ServerSocket::connectActiveAccount()
{
    const std::optional<AccountRecord> account = Accounts::active();
    if (!account || account->wsURL.isEmpty())
        return;
    {
        std::lock_guard guard(m_lock);
        // A closed socket stays in m_task while a reconnect is pending, so a call during the wait
        // also returns here and leaves the timer to do its work.
        if (m_task && m_shouldStayConnected && m_deviceID == account->deviceID)
            return;
    }
    const std::optional<CompanyName::Target> target = CompanyName::parseTarget(account->companyName);
    const std::optional<QString> resolved = target
        ? resolveSocketURL(account->wsURL, target->host, target->scheme == QStringLiteral("https"))
        : std::nullopt;
    if (resolved && *resolved != account->wsURL) {
        Log::client(QStringLiteral("Rewrote a relative account socket URL to ") + *resolved);
        // Stored so that the next start finds the full URL. A failed save is logged and the
        // connection is made all the same.
        const auto saved = Accounts::save(account->email, account->companyName, account->deviceID, *resolved,
            account->gateways.value_or(QStringList()));
        if (!saved)
            Log::error(
                QStringLiteral("Could not store the rewritten account socket URL: ") + saved.error().description());
        connect(account->email, account->companyName, account->deviceID, *resolved);
        return;
    }
    // Also reached when nothing could be resolved; connect() checks the stored text itself.
    connect(account->email, account->companyName, account->deviceID, account->wsURL);
}

void ServerSocket::connect(const QString& email, const QString& company, const QString& deviceID, const QString& wsURL)
{
    // The old socket is retired and its timers are stopped before the fields change.
    // m_reconnectDelay is left alone: reconnectNow() comes through here, and a reset would keep
    // the waits from growing.
    disconnect();
    std::uint64_t generation;
    {
        std::lock_guard guard(m_lock);
        m_email = email;
        m_companyName = company;
        m_deviceID = deviceID;
        m_wsURL = wsURL;
        m_shouldStayConnected = true;
        m_reconnectPending = false;
        // Advanced under the same lock as the fields, so a reader holding the lock sees the
        // generation and its account together.
        generation = m_generation.advance();
    }
    if (!ManagementAddress::isUsableSocketURL(wsURL, enrolledHost(company)))
        return;
    // Returns once opening has begun, not once the socket is connected.
    runOnSocketThread([this, generation, wsURL] { openSocket(generation, wsURL); });
}

void ServerSocket::openSocket(std::uint64_t generation, const QString& url)
{
    // Another connect() may have come in between; its own job opens the right socket.
    if (!m_generation.isCurrent(generation))
        return;
    // Made on this thread because a QObject belongs to the thread that creates it. The handlers
    // below capture the raw pointer: a shared_ptr held by the socket's own connections would keep
    // it alive forever.
    std::shared_ptr<QWebSocket> task = makeTask(m_context);
    QWebSocket* socket = task.get();
    socket->setSslConfiguration(NetworkSecurity::sslConfiguration());
    socket->setMaxAllowedIncomingFrameSize(m_incomingMessageLimit.load());
    socket->setMaxAllowedIncomingMessageSize(m_incomingMessageLimit.load());
    QObject::connect(
        socket, &QWebSocket::connected, m_context, [this, socket, generation] { socketOpened(socket, generation); });
    QObject::connect(socket, &QWebSocket::disconnected, m_context, [this, socket] { socketClosed(socket); });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), m_context,
        [this, socket, generation] { receiveFailed(socket, generation); });
    QObject::connect(socket, &QWebSocket::textMessageReceived, m_context,
        [this, socket, generation](const QString& frame) { received(socket, generation, frame); });
    QObject::connect(
        socket, &QWebSocket::binaryMessageReceived, m_context, [this, socket, generation](const QByteArray& frame) {
            received(socket, generation, QString::fromUtf8(frame));
        });
    {
        std::lock_guard guard(m_lock);
        // Published before open(), since socketOpened() ignores a socket that is not m_task.
        m_task = task;
        m_handshakeComplete = false;
    }
    socket->open(QUrl(url));
}

void ServerSocket::socketOpened(QWebSocket* socket, std::uint64_t generation)
{
    {
        std::lock_guard guard(m_lock);
        if (m_task.get() != socket)
            return;
        // Must come before performHandshake(): send() refuses frames while this is false, and that
        // would include the handshake.
        m_handshakeComplete = true;
    }
    Log::client(QStringLiteral("Account socket connected"));
    // Only now: a frame written before the socket is open would be lost.
    performHandshake(generation);
}

void ServerSocket::socketClosed(QWebSocket* socket)
{
    std::optional<std::uint64_t> current;
    {
        std::lock_guard guard(m_lock);
        // A late close of a replaced socket must not mark the new one closed.
        if (m_task.get() == socket) {
            m_handshakeComplete = false;
            current = m_generation.current();
        }
    }
    Log::client(QStringLiteral("Account socket closed (%1)").arg(int(socket->closeCode())));
    if (current)
        scheduleReconnect(*current);
}

void ServerSocket::receiveFailed(QWebSocket* socket, std::uint64_t generation)
{
    if (!isCurrentTask(socket, generation))
        return;
    // One failure may signal both an error and a close. Both end in scheduleReconnect(), where
    // m_reconnectPending lets the first one through.
    Log::error(QStringLiteral("Account socket receive failed: ") + socket->errorString());
    scheduleReconnect(generation);
}

void ServerSocket::received(QWebSocket* socket, std::uint64_t generation, const QString& frame)
{
    if (!isCurrentTask(socket, generation))
        return;
    handle(frame);
    std::lock_guard guard(m_lock);
    // Back to 5 seconds only after a frame arrived. A server that accepts connections and drops
    // them at once keeps meeting growing waits.
    m_reconnectDelay = initialReconnectDelay;
}

void ServerSocket::handle(const QString& frame)
{
    const QJsonDocument document = QJsonDocument::fromJson(frame.toUtf8());
    // Text that is not a JSON object is dropped without a log line, and the connection stays.
    if (!document.isObject())
        return;
    const QJsonObject object = document.object();
    const QJsonValue type = object.value(QStringLiteral("type"));
    QStringList keys = object.keys();
    std::sort(keys.begin(), keys.end());
    // Logs the type and member names but not the members' values.
    Log::client(QStringLiteral("ws frame type=%1 keys=%2")
                    .arg(type.isString() ? type.toString() : QStringLiteral("-"), keys.join(u',')));
    m_router.route(object);
}

void ServerSocket::performHandshake(std::uint64_t generation)
{
    QString company, email, deviceID;
    {
        std::lock_guard guard(m_lock);
        company = m_companyName;
        email = m_email;
        deviceID = m_deviceID;
    }
    // Taken once, so the signed bytes and the frame carry the same value.
    const qint64 timestamp = Clock::now().toSecsSinceEpoch();
    const auto fail = [&](const QString& why) {
        Log::error(QStringLiteral("Account socket handshake failed: ") + why);
        // The socket stays open until the retry replaces it through connect(), and the keys are
        // then read again.
        scheduleReconnect(generation);
    };
    // The keys are never made here: the server knows only the public key sent at enrolment.
    const auto pair = AccountKeys::loadSigningKeypair(company, email);
    if (!pair)
        return fail(pair.error().description());
    const auto signature
        = LibOQS::shared().sign(ManagementFrames::handshakeMessage(deviceID, timestamp), pair->secretKey);
    if (!signature)
        return fail(signature.error().description());
    // This runs on the socket thread, where send() writes directly, so the signed frame goes out
    // ahead of the others. The state is reported at once and then by timer, while the first
    // heartbeat comes one period later.
    send(ManagementFrames::handshake(timestamp, *signature));
    startHeartbeat(generation);
    send(m_stateReport());
    startStateReports(generation);
    reportHost(generation);
    // Listeners run on the socket thread and get the generation they need for sendLater().
    for (const OpenedListener& listener : std::as_const(m_openedListeners))
        listener(generation);
}

void ServerSocket::startRepeating(
    QTimer*& timer, double periodSeconds, std::uint64_t generation, std::function<OrderedJson()> frame)
{
    // Call on the socket thread. A reconnect replaces the earlier timer, so a period does not run
    // twice.
    delete timer;
    timer = new QTimer(m_context);
    timer->setInterval(duration(periodSeconds));
    // The lambda needs its own copy of the pointer, since the `timer` reference names a member
    // that may later point to a newer timer.
    QTimer* self = timer;
    QObject::connect(timer, &QTimer::timeout, m_context, [this, self, generation, frame] {
        if (!m_generation.isCurrent(generation)) {
            self->stop();
            return;
        }
        send(frame());
    });
    timer->start();
}

void ServerSocket::startHeartbeat(std::uint64_t generation)
{
    startRepeating(m_heartbeatTimer, heartbeatPeriod, generation, &ManagementFrames::heartbeat);
}

void ServerSocket::startStateReports(std::uint64_t generation)
{
    startRepeating(m_stateTimer, statePeriod, generation, m_stateReport);
}

void ServerSocket::reportHost(std::uint64_t generation)
{
    // Queued even on the socket thread, so the handshake and its listeners finish before the host
    // name is looked up.
    QMetaObject::invokeMethod(
        m_context,
        [this, generation] {
            if (m_generation.isCurrent(generation))
                send(ManagementFrames::hostReport(HostName::posix()));
        },
        Qt::QueuedConnection);
}

void ServerSocket::sendLater(double seconds, std::uint64_t generation, const OrderedJson& frame)
{
    // A job posted to a thread that is not running would wait until something else started it.
    startOnDemand(*m_thread);
    QMetaObject::invokeMethod(
        m_context,
        [this, seconds, generation, frame] {
            // Started from inside the queued job so that the wait runs on the socket thread. The
            // frame is dropped when a new connection has begun meanwhile, and the caller is not
            // told.
            QTimer::singleShot(duration(seconds), m_context, [this, generation, frame] {
                if (m_generation.isCurrent(generation))
                    send(frame);
            });
        },
        Qt::QueuedConnection);
}

void ServerSocket::addOpenedListener(OpenedListener listener)
{
    // The list has no lock and performHandshake() walks it on the socket thread, so add listeners
    // before the first connection.
    m_openedListeners.append(std::move(listener));
}

void ServerSocket::stopTimers()
{
    // Must run on the socket thread, because a running QTimer may only be stopped by its own
    // thread.
    delete m_heartbeatTimer;
    m_heartbeatTimer = nullptr;
    delete m_stateTimer;
    m_stateTimer = nullptr;
}

void ServerSocket::disconnect()
{
    std::shared_ptr<QWebSocket> task;
    {
        std::lock_guard guard(m_lock);
        // The generation is not advanced here. This flag keeps a pending reconnect from firing,
        // and the emptied m_task makes send() and late socket signals do nothing.
        m_shouldStayConnected = false;
        task = std::move(m_task);
        m_handshakeComplete = false;
    }
    // Dropping the last reference closes the socket with "going away" on its thread, queued ahead of the job
    // below, so the socket is retiring before this returns. A thread never started has no timers.
    task.reset();
    if (m_thread->isRunning())
        runOnSocketThread([this] { stopTimers(); });
}

bool ServerSocket::sendCriticalAlert(const SecurityFinding& finding)
{
    Log::security().info(QStringLiteral("Reporting a critical detection to the tower: ") + finding.rule);
    return send(ManagementFrames::criticalAlert(finding));
}

// True means the frame was taken for sending, not that it was written; a later failure shows up as
// a log line and perhaps a reconnect.
bool ServerSocket::send(const OrderedJson& frame)
{
    std::shared_ptr<QWebSocket> task;
    {
        std::lock_guard guard(m_lock);
        if (!m_task || !m_handshakeComplete)
            return false;
        // The copy keeps the socket alive until the frame is written and ties the frame to it, so
        // a queued frame cannot slip onto a newer connection ahead of its handshake.
        task = m_task;
    }
    const QString text = QString::fromUtf8(frame.toJson());
    if (onSocketThread())
        transmit(task, text);
    else
        QMetaObject::invokeMethod(
            m_context, [this, task, text] { transmit(task, text); }, Qt::QueuedConnection);
    return true;
}

void ServerSocket::transmit(const std::shared_ptr<QWebSocket>& task, const QString& text)
{
    // Counted in UTF-8 bytes to match what sendTextMessage() returns: "é" is one character but two
    // bytes.
    const qint64 length = text.toUtf8().size();
    const bool open = task->state() == QAbstractSocket::ConnectedState;
    if (open && task->sendTextMessage(text) >= length)
        return;
    Log::error(QStringLiteral("Account socket send failed: ")
        + (open ? task->errorString() : QStringLiteral("the socket is not open")));
    std::optional<std::uint64_t> current;
    {
        std::lock_guard guard(m_lock);
        // A failure on a socket already replaced is logged but must not disturb the new
        // connection.
        if (m_task == task)
            current = m_generation.current();
    }
    if (current)
        scheduleReconnect(*current);
}

void ServerSocket::scheduleReconnect(std::uint64_t from)
{
    double wait;
    {
        std::lock_guard guard(m_lock);
        // Three reasons to skip: the account was disconnected, a newer connection exists, or a
        // retry is already waiting. The last also keeps one failure from doubling the delay twice.
        if (!m_shouldStayConnected || !m_generation.isCurrent(from) || m_reconnectPending)
            return;
        m_reconnectPending = true;
        wait = m_reconnectDelay;
        // Waits run 5, 10, 20, 40, 80 and then 120 seconds, as doubling 80 would pass the maximum.
        m_reconnectDelay = std::min(wait * 2, maximumReconnectDelay);
    }
    Log::client(QStringLiteral("Account socket reconnecting in %1s").arg(qint64(wait)));
    QTimer::singleShot(duration(wait), m_context, [this, from] { reconnectNow(from); });
}

void ServerSocket::reconnectNow(std::uint64_t from)
{
    QString email, company, deviceID, wsURL, dropped;
    {
        std::lock_guard guard(m_lock);
        // A connect since then has its own socket; reconnecting would tear it down.
        if (!m_generation.isCurrent(from))
            dropped = QStringLiteral("a newer connection has replaced it");
        else {
            // Cleared for the current generation alone; a newer connect() has reset the flag
            // itself and may have a retry of its own pending.
            m_reconnectPending = false;
            if (!m_shouldStayConnected)
                dropped = QStringLiteral("the account was disconnected");
        }
        email = m_email;
        company = m_companyName;
        deviceID = m_deviceID;
        wsURL = m_wsURL;
    }
    if (!dropped.isEmpty()) {
        Log::client(QStringLiteral("Account socket reconnect dropped: ") + dropped);
        return;
    }
    // Called after the lock is released, because connect() takes it again.
    connect(email, company, deviceID, wsURL);
}

bool ServerSocket::isCurrentTask(QWebSocket* socket, std::uint64_t generation) const
{
    std::lock_guard guard(m_lock);
    // The pointer alone is not enough, since a new socket may get the address of a freed one. The
    // generation alone is not either, since disconnect() leaves it unchanged.
    return m_task.get() == socket && m_generation.isCurrent(generation);
}

bool ServerSocket::onSocketThread() const
{
    return QThread::currentThread() == m_thread.get();
}

// Runs the job to its end before returning. On the socket thread it is called directly, as a
// blocking call to one's own thread would deadlock. Do not hold m_lock here: openSocket() takes it
// while the caller waits.
void ServerSocket::runOnSocketThread(const std::function<void()>& job)
{
    if (onSocketThread())
        job();
    else {
        startOnDemand(*m_thread);
        QMetaObject::invokeMethod(m_context, job, Qt::BlockingQueuedConnection);
    }
}

std::chrono::milliseconds ServerSocket::duration(double seconds) const
{
    // Multiplies before rounding, so fractions of a second count: 2.5 at 1000 ms a second gives
    // 2500 ms.
    return std::chrono::milliseconds(std::llround(seconds * double(m_secondLengthMs.load())));
}

void ServerSocket::setSecondLengthForTesting(std::chrono::milliseconds length)
{
    // With 10 ms a second, the first reconnect wait of 5 seconds takes 50 ms. Timers already
    // started keep their length.
    m_secondLengthMs = length.count();
}

void ServerSocket::setIncomingMessageLimitForTesting(quint64 bytes)
{
    // Read when a socket is opened, so it takes effect with the next connection.
    m_incomingMessageLimit = bytes;
}

} // namespace zarvo
