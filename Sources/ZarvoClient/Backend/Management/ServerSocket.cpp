#include "ZarvoClient/Backend/Management/ServerSocket.h"

#include "ZarvoClient/Crypto/AccountKeys.h"
#include "ZarvoClient/Backend/Accounts/Accounts.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoFoundation/Clock.h"
#include "ZarvoClient/Backend/Accounts/CompanyName.h"
#include "ZarvoClient/Security/Policy/CompanyPolicy.h"
#include "ZarvoClient/Backend/Management/EnrollmentRequest.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Backend/Management/HostName.h"
#include "ZarvoClient/Crypto/LibOQS.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Backend/Management/ManagementAddress.h"
#include "ZarvoClient/Backend/Management/ManagementFrames.h"
#include "ZarvoClient/Backend/Management/NetworkSecurity.h"
#include "ZarvoClient/Backend/Management/StoredAssistantPolicy.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <cmath>
#include <future>

namespace zarvo {

namespace {

constexpr double initialReconnectDelay = 5.0;
constexpr double maximumReconnectDelay = 120.0;
constexpr double heartbeatPeriod = 20.0;
constexpr double statePeriod = 60.0;
constexpr double assistantRequestDelay = 1.0;
constexpr int retiredSocketGraceMs = 2000;
constexpr qint64 answerLimit = 1024 * 1024;
// Far above any message the server sends; a larger one closes the socket with "too much data".
constexpr quint64 incomingMessageLimit = 16 * 1024 * 1024;
// The request has its own 60 s limit; this only guards against a reply that never finishes.
constexpr auto answerWaitLimit = std::chrono::seconds(90);

// A replaced socket says goodbye with its close code before it goes, or is dropped when the peer does not answer.
void retire(QWebSocket* socket)
{
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(retiredSocketGraceMs, socket, &QObject::deleteLater);
    socket->close(QWebSocketProtocol::CloseCodeGoingAway);
}

std::shared_ptr<QWebSocket> makeTask()
{
    return std::shared_ptr<QWebSocket>(new QWebSocket, [](QWebSocket* socket) {
        QMetaObject::invokeMethod(
            socket, [socket] { retire(socket); }, Qt::QueuedConnection);
    });
}

// The keys are never made here: the server knows only the public key sent at enrolment.
std::expected<QByteArray, QString> signHandshake(
    const QString& company, const QString& email, const QByteArray& message)
{
    const auto pair = AccountKeys::loadSigningKeypair(company, email);
    if (!pair)
        return std::unexpected(pair.error().description());
    auto signature = LibOQS::shared().sign(message, pair->secretKey);
    if (!signature)
        return std::unexpected(signature.error().description());
    return *signature;
}

// The host an account's socket must be on: the one its company name names.
QString enrolledHost(const QString& company)
{
    const std::optional<CompanyName::Target> target = CompanyName::parseTarget(company);
    return target ? target->host : QString();
}

} // namespace

void ServerSocket::ThreadStopper::operator()(QThread* thread) const
{
    thread->quit();
    thread->wait();
    delete thread;
}

ServerSocket& ServerSocket::shared()
{
    static ServerSocket instance;
    return instance;
}

ServerSocket::ServerSocket()
    : m_incomingMessageLimit(incomingMessageLimit)
    , m_thread(new QThread)
{
    m_thread->setObjectName(QStringLiteral("ServerSocket"));
    m_context = new QObject;
    m_context->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_context, &QObject::deleteLater);
    m_thread->start();
}

ServerSocket::~ServerSocket()
{
    std::shared_ptr<QWebSocket> task;
    {
        std::lock_guard guard(m_lock);
        m_shouldStayConnected = false;
        task = std::move(m_task);
    }
}

bool ServerSocket::isConnected() const
{
    std::lock_guard guard(m_lock);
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

std::expected<EnrollmentResult, EnrollmentError> ServerSocket::enroll(
    const QString& email, const QString& enrollmentToken, const QString& companyName)
{
    using Code = EnrollmentError::Code;
    LibOQS& library = LibOQS::shared();
    if (!library.isLoaded())
        return std::unexpected(EnrollmentError { Code::keys, library.diagnostics().userFacingSummary() });
    const std::optional<CompanyName::Target> target = CompanyName::parseTarget(companyName);
    if (!target)
        return std::unexpected(EnrollmentError { Code::badCompany, {} });
    // The key folder and the stored record are named by the same trimmed address.
    const QString account = Accounts::normalized(email);
    {
        std::lock_guard guard(Accounts::lock());
        for (const AccountRecord& record : Accounts::readLocked()) {
            if (record.email.compare(account, Qt::CaseInsensitive) == 0
                && record.companyName.compare(target->canonical, Qt::CaseInsensitive) == 0)
                return std::unexpected(EnrollmentError { Code::duplicateAccount, {} });
        }
    }
    const auto signing = AccountKeys::loadOrGenerateSigningKeypair(target->canonical, account);
    if (!signing)
        return std::unexpected(EnrollmentError { Code::keys, signing.error().description() });
    const auto encapsulation = AccountKeys::loadOrGenerateKEMKeypair(target->canonical, account);
    if (!encapsulation)
        return std::unexpected(EnrollmentError { Code::keys, encapsulation.error().description() });

    const EnrollmentRequest request { target->scheme + QStringLiteral("://") + target->host, email, enrollmentToken,
        target->canonical, signing->publicKey, encapsulation->publicKey, HostName::posix() };
    const QNetworkRequest networkRequest = request.networkRequest();
    if (!networkRequest.url().isValid() || networkRequest.url().host().isEmpty())
        return std::unexpected(EnrollmentError { Code::badCompany, {} });
    const auto answer = post(networkRequest, request.body());
    if (!answer)
        return std::unexpected(answer.error());
    auto result = EnrollmentAnswer::interpret(
        answer->status, answer->body, target->host, target->scheme == QStringLiteral("https"));
    if (!result)
        return result;

    const auto saved = Accounts::save(account, target->canonical, result->deviceID, result->wsURL, result->gateways);
    if (!saved)
        return std::unexpected(EnrollmentError { Code::store, description(saved.error()) });
    CompanyPolicy::shared().reloadForActiveAccount();
    connect(account, target->canonical, result->deviceID, result->wsURL);
    return result;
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
        if (m_task && m_shouldStayConnected && m_deviceID == account->deviceID)
            return;
    }
    const std::optional<CompanyName::Target> target = CompanyName::parseTarget(account->companyName);
    const std::optional<QString> resolved = target
        ? resolveSocketURL(account->wsURL, target->host, target->scheme == QStringLiteral("https"))
        : std::nullopt;
    if (resolved && *resolved != account->wsURL) {
        Log::client(QStringLiteral("Rewrote a relative account socket URL to ") + *resolved);
        const auto saved = Accounts::save(account->email, account->companyName, account->deviceID, *resolved,
            account->gateways.value_or(QStringList()));
        if (!saved)
            Log::error(
                QStringLiteral("Could not store the rewritten account socket URL: ") + description(saved.error()));
        connect(account->email, account->companyName, account->deviceID, *resolved);
        return;
    }
    connect(account->email, account->companyName, account->deviceID, account->wsURL);
}

void ServerSocket::connect(const QString& email, const QString& company, const QString& deviceID, const QString& wsURL)
{
    disconnect();
    qint64 generation;
    {
        std::lock_guard guard(m_lock);
        m_email = email;
        m_companyName = company;
        m_deviceID = deviceID;
        m_wsURL = wsURL;
        m_shouldStayConnected = true;
        m_reconnectPending = false;
        generation = ++m_generation;
    }
    if (!ManagementAddress::isUsableSocketURL(wsURL, enrolledHost(company)))
        return;
    runOnSocketThread([this, generation, wsURL] { openSocket(generation, wsURL); });
}

std::expected<ServerSocket::HttpAnswer, EnrollmentError> ServerSocket::post(
    const QNetworkRequest& request, const QByteArray& body)
{
    using Result = std::expected<HttpAnswer, EnrollmentError>;
    if (onSocketThread())
        return std::unexpected(EnrollmentError {
            EnrollmentError::Code::network, QStringLiteral("enrolment cannot wait on the socket's own thread") });
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> answer = promise->get_future();
    QMetaObject::invokeMethod(
        m_context,
        [this, request, body, promise] {
            if (!m_network)
                m_network = new QNetworkAccessManager(m_context);
            QNetworkReply* reply = m_network->post(request, body);
            QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
                if (received > answerLimit) {
                    reply->setProperty("tooLarge", true);
                    reply->abort();
                }
            });
            QObject::connect(reply, &QNetworkReply::finished, reply, [reply, promise] {
                reply->deleteLater();
                const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                if (reply->property("tooLarge").toBool())
                    promise->set_value(std::unexpected(EnrollmentError {
                        EnrollmentError::Code::transport, QStringLiteral("the answer is too large") }));
                else if (status.isValid())
                    promise->set_value(HttpAnswer { status.toInt(), reply->read(answerLimit) });
                else if (reply->error() != QNetworkReply::NoError)
                    promise->set_value(
                        std::unexpected(EnrollmentError { EnrollmentError::Code::network, reply->errorString() }));
                else
                    promise->set_value(std::unexpected(
                        EnrollmentError { EnrollmentError::Code::transport, QStringLiteral("no response") }));
            });
        },
        Qt::QueuedConnection);
    if (answer.wait_for(answerWaitLimit) != std::future_status::ready)
        return std::unexpected(EnrollmentError { EnrollmentError::Code::transport, QStringLiteral("no response") });
    return answer.get();
}

void ServerSocket::openSocket(qint64 generation, const QString& url)
{
    if (!isCurrent(generation))
        return;
    std::shared_ptr<QWebSocket> task = makeTask();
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
        m_task = task;
        m_handshakeComplete = false;
    }
    socket->open(QUrl(url));
}

void ServerSocket::socketOpened(QWebSocket* socket, qint64 generation)
{
    {
        std::lock_guard guard(m_lock);
        if (m_task.get() != socket)
            return;
        m_handshakeComplete = true;
    }
    Log::client(QStringLiteral("Account socket connected"));
    // Only now: a frame written before the socket is open would be lost.
    performHandshake(generation);
}

void ServerSocket::socketClosed(QWebSocket* socket)
{
    std::optional<qint64> current;
    {
        std::lock_guard guard(m_lock);
        // A late close of a replaced socket must not mark the new one closed.
        if (m_task.get() == socket) {
            m_handshakeComplete = false;
            current = m_generation;
        }
    }
    Log::client(QStringLiteral("Account socket closed (%1)").arg(int(socket->closeCode())));
    if (current)
        scheduleReconnect(*current);
}

void ServerSocket::receiveFailed(QWebSocket* socket, qint64 generation)
{
    if (!isCurrentTask(socket, generation))
        return;
    Log::error(QStringLiteral("Account socket receive failed: ") + socket->errorString());
    scheduleReconnect(generation);
}

void ServerSocket::received(QWebSocket* socket, qint64 generation, const QString& frame)
{
    if (!isCurrentTask(socket, generation))
        return;
    handle(frame);
    std::lock_guard guard(m_lock);
    m_reconnectDelay = initialReconnectDelay;
}

void ServerSocket::handle(const QString& frame)
{
    const QJsonDocument document = QJsonDocument::fromJson(frame.toUtf8());
    if (!document.isObject())
        return;
    const QJsonObject object = document.object();
    const QJsonValue type = object.value(QStringLiteral("type"));
    QStringList keys = object.keys();
    std::sort(keys.begin(), keys.end());
    Log::client(QStringLiteral("ws frame type=%1 keys=%2")
                    .arg(type.isString() ? type.toString() : QStringLiteral("-"), keys.join(u',')));
}

void ServerSocket::performHandshake(qint64 generation)
{
    QString company, email, deviceID;
    {
        std::lock_guard guard(m_lock);
        company = m_companyName;
        email = m_email;
        deviceID = m_deviceID;
    }
    const qint64 timestamp = Clock::now().toSecsSinceEpoch();
    const auto signature = signHandshake(company, email, ManagementFrames::handshakeMessage(deviceID, timestamp));
    if (!signature) {
        Log::error(QStringLiteral("Account socket handshake failed: ") + signature.error());
        scheduleReconnect(generation);
        return;
    }
    send(ManagementFrames::handshake(timestamp, *signature));
    startHeartbeat(generation);
    send(companyPolicyState());
    startStateReports(generation);
    reportHost(generation);
    bootstrapOssia(generation);
}

void ServerSocket::startRepeating(
    QTimer*& timer, double periodSeconds, qint64 generation, std::function<OrderedJson()> frame)
{
    delete timer;
    timer = new QTimer(m_context);
    timer->setInterval(duration(periodSeconds));
    QTimer* self = timer;
    QObject::connect(timer, &QTimer::timeout, m_context, [this, self, generation, frame] {
        if (!isCurrent(generation)) {
            self->stop();
            return;
        }
        send(frame());
    });
    timer->start();
}

void ServerSocket::startHeartbeat(qint64 generation)
{
    startRepeating(m_heartbeatTimer, heartbeatPeriod, generation, &ManagementFrames::heartbeat);
}

void ServerSocket::startStateReports(qint64 generation)
{
    startRepeating(m_stateTimer, statePeriod, generation, [this] { return companyPolicyState(); });
}

OrderedJson ServerSocket::companyPolicyState() const
{
    const CompanyPolicyStatus status = CompanyPolicy::shared().status();
    std::function<bool()> probe;
    {
        std::lock_guard guard(m_probeLock);
        probe = m_protectionMonitorProbe;
    }
    return ManagementFrames::companyPolicyState(status, probe && probe());
}

void ServerSocket::setProtectionMonitorProbe(std::function<bool()> probe)
{
    std::lock_guard guard(m_probeLock);
    m_protectionMonitorProbe = std::move(probe);
}

void ServerSocket::reportHost(qint64 generation)
{
    QMetaObject::invokeMethod(
        m_context,
        [this, generation] {
            if (isCurrent(generation))
                send(ManagementFrames::hostReport(HostName::posix()));
        },
        Qt::QueuedConnection);
}

void ServerSocket::bootstrapOssia(qint64 generation)
{
    QString company, email;
    {
        std::lock_guard guard(m_lock);
        company = m_companyName;
        email = m_email;
    }
    if (company.isEmpty() || email.isEmpty())
        return;
    const std::optional<QString> keyDirectory = AppPaths::accountKeyDirectory(company, email);
    if (!keyDirectory)
        return;
    const QString policyFile = *keyDirectory + QStringLiteral("/ossia_policy.json");
    if (const std::optional<StoredAssistantPolicy> policy = StoredAssistantPolicy::read(policyFile)) {
        EventBus::shared().publish(AppEvents::ossiaPolicy {
            policy->enabled, policy->server.value_or(apiBase()), policy->enabled ? policy->token : std::nullopt });
    }
    QTimer::singleShot(duration(assistantRequestDelay), m_context, [this, generation] {
        if (isCurrent(generation))
            send(ManagementFrames::assistantPolicyRequest());
    });
}

void ServerSocket::stopTimers()
{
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
        m_shouldStayConnected = false;
        task = std::move(m_task);
        m_handshakeComplete = false;
    }
    // Dropping the last reference closes the socket with "going away" on its thread.
    runOnSocketThread([this] { stopTimers(); });
}

bool ServerSocket::sendCriticalAlert(const SecurityFinding& finding)
{
    Log::security().info(QStringLiteral("Reporting a critical detection to the tower: ") + finding.rule);
    return send(ManagementFrames::criticalAlert(finding));
}

bool ServerSocket::send(const OrderedJson& frame)
{
    std::shared_ptr<QWebSocket> task;
    {
        std::lock_guard guard(m_lock);
        if (!m_task || !m_handshakeComplete)
            return false;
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
    const qint64 length = text.toUtf8().size();
    const bool open = task->state() == QAbstractSocket::ConnectedState;
    if (open && task->sendTextMessage(text) >= length)
        return;
    Log::error(QStringLiteral("Account socket send failed: ")
        + (open ? task->errorString() : QStringLiteral("the socket is not open")));
    std::optional<qint64> current;
    {
        std::lock_guard guard(m_lock);
        if (m_task == task)
            current = m_generation;
    }
    if (current)
        scheduleReconnect(*current);
}

void ServerSocket::scheduleReconnect(qint64 from)
{
    double wait;
    {
        std::lock_guard guard(m_lock);
        if (!m_shouldStayConnected || from != m_generation || m_reconnectPending)
            return;
        m_reconnectPending = true;
        wait = m_reconnectDelay;
        m_reconnectDelay = std::min(wait * 2, maximumReconnectDelay);
    }
    Log::client(QStringLiteral("Account socket reconnecting in %1s").arg(qint64(wait)));
    QTimer::singleShot(duration(wait), m_context, [this, from] { reconnectNow(from); });
}

void ServerSocket::reconnectNow(qint64 from)
{
    QString email, company, deviceID, wsURL;
    {
        std::lock_guard guard(m_lock);
        // A connect since then has its own socket; reconnecting would tear it down.
        if (from != m_generation)
            return;
        m_reconnectPending = false;
        if (!m_shouldStayConnected)
            return;
        email = m_email;
        company = m_companyName;
        deviceID = m_deviceID;
        wsURL = m_wsURL;
    }
    connect(email, company, deviceID, wsURL);
}

bool ServerSocket::isCurrent(qint64 generation) const
{
    std::lock_guard guard(m_lock);
    return generation == m_generation;
}

bool ServerSocket::isCurrentTask(QWebSocket* socket, qint64 generation) const
{
    std::lock_guard guard(m_lock);
    return m_task.get() == socket && generation == m_generation;
}

bool ServerSocket::onSocketThread() const
{
    return QThread::currentThread() == m_thread.get();
}

void ServerSocket::runOnSocketThread(const std::function<void()>& job)
{
    if (onSocketThread())
        job();
    else
        QMetaObject::invokeMethod(m_context, job, Qt::BlockingQueuedConnection);
}

std::chrono::milliseconds ServerSocket::duration(double seconds) const
{
    return std::chrono::milliseconds(std::llround(seconds * double(m_secondLengthMs.load())));
}

void ServerSocket::setSecondLengthForTesting(std::chrono::milliseconds length)
{
    m_secondLengthMs = length.count();
}

void ServerSocket::setIncomingMessageLimitForTesting(quint64 bytes)
{
    m_incomingMessageLimit = bytes;
}

} // namespace zarvo
