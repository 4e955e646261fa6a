#pragma once

#include "ZarvoClient/Backend/Management/EnrollmentAnswer.h"
#include "ZarvoFoundation/OrderedJson.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;
class QObject;
class QThread;
class QTimer;
class QWebSocket;

namespace zarvo {

struct SecurityFinding;

// The one management socket, for the active account: enrolment, the signed WebSocket, its reports and reconnects.
// The WebSocket, the HTTP client and the timers live on the socket's own thread; frames are handled there one at a
// time. Every public operation may be called from any other thread; `enroll` blocks its caller, so it must not run
// on the GUI thread or the socket's thread.
class ServerSocket final
{
public:
    static ServerSocket& shared();
    ~ServerSocket();
    ServerSocket(const ServerSocket&) = delete;
    ServerSocket& operator=(const ServerSocket&) = delete;

    struct Account
    {
        QString companyName;
        QString email;
    };

    // Facts other subsystems read.
    bool isConnected() const;
    std::optional<QString> serverHost() const;
    Account connectedAccount() const;
    QString connectedDeviceID() const;
    QString apiBase() const;

    // Registers this machine for the account with the management server, stores the account as the active one,
    // reloads the company policy for it and opens its socket.
    std::expected<EnrollmentResult, EnrollmentError> enroll(
        const QString& email, const QString& enrollmentToken, const QString& companyName);

    // The socket URL rule shared by enrolment and the account store's stored URLs.
    static std::optional<QString> resolveSocketURL(const QString& raw, const QString& host, bool secure);

    // Opens the socket for the active account unless it already serves that device.
    void connectActiveAccount();
    // Replaces any current socket with one for this account.
    void connect(const QString& email, const QString& company, const QString& deviceID, const QString& wsURL);
    // Stops the socket and its timers and cancels any wish to reconnect.
    void disconnect();

    // Sends one frame on the open socket; false when there is none (nothing is queued) or it is not open yet.
    bool send(const OrderedJson& frame);

    // The "company_policy_state" frame of the policy in force.
    OrderedJson companyPolicyState() const;
    // Reports a critical detection; false when no socket is open (the alert is then lost).
    bool sendCriticalAlert(const SecurityFinding& finding);

    // Endpoint protection tells whether its file-event monitor runs; without it the report says it does not.
    void setProtectionMonitorProbe(std::function<bool()> probe);

    // The length of the socket's second: 20 of them between heartbeats, 5 before the first reconnect. Tests shorten it.
    void setSecondLengthForTesting(std::chrono::milliseconds length);
    // The largest message the server may send before the socket is closed unread; tests lower it so that
    // little must be written to cross it.
    void setIncomingMessageLimitForTesting(quint64 bytes);

private:
    ServerSocket();

    struct HttpAnswer
    {
        int status = 0;
        QByteArray body;
    };
    // Posts on the socket's thread and waits for the answer; a failure before any HTTP status is an error.
    std::expected<HttpAnswer, EnrollmentError> post(const QNetworkRequest& request, const QByteArray& body);

    void openSocket(qint64 generation, const QString& url);
    void socketOpened(QWebSocket* socket, qint64 generation);
    void socketClosed(QWebSocket* socket);
    void receiveFailed(QWebSocket* socket, qint64 generation);
    void received(QWebSocket* socket, qint64 generation, const QString& frame);
    void transmit(const std::shared_ptr<QWebSocket>& task, const QString& text);
    void handle(const QString& frame);

    void performHandshake(qint64 generation);
    void startHeartbeat(qint64 generation);
    void startStateReports(qint64 generation);
    void reportHost(qint64 generation);
    void bootstrapOssia(qint64 generation);
    void startRepeating(QTimer*& timer, double periodSeconds, qint64 generation, std::function<OrderedJson()> frame);
    void stopTimers();

    void scheduleReconnect(qint64 from);
    void reconnectNow(qint64 from);

    bool isCurrent(qint64 generation) const;
    bool isCurrentTask(QWebSocket* socket, qint64 generation) const;
    bool onSocketThread() const;
    void runOnSocketThread(const std::function<void()>& job);
    std::chrono::milliseconds duration(double seconds) const;

    struct ThreadStopper
    {
        void operator()(QThread* thread) const;
    };

    mutable std::mutex m_lock;
    std::shared_ptr<QWebSocket> m_task;
    QString m_deviceID;
    QString m_companyName;
    QString m_email;
    QString m_wsURL;
    double m_reconnectDelay = 5.0;
    bool m_shouldStayConnected = false;
    qint64 m_generation = 0;
    bool m_reconnectPending = false;
    bool m_handshakeComplete = false;

    std::atomic<qint64> m_secondLengthMs { 1000 };
    std::atomic<quint64> m_incomingMessageLimit;
    mutable std::mutex m_probeLock;
    std::function<bool()> m_protectionMonitorProbe;

    std::unique_ptr<QThread, ThreadStopper> m_thread;
    // Socket thread only.
    QObject* m_context = nullptr;
    QNetworkAccessManager* m_network = nullptr;
    QTimer* m_heartbeatTimer = nullptr;
    QTimer* m_stateTimer = nullptr;
};

} // namespace zarvo
