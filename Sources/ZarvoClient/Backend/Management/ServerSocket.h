#pragma once

#include "ZarvoFoundation/GenerationGate.h"
#include "ZarvoFoundation/OrderedJson.h"
#include "ZarvoFoundation/OwnedThread.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QObject;
class QTimer;
class QWebSocket;

namespace zarvo {

class FrameRouter;
struct SecurityFinding;

// The one management socket, for the active account: the signed WebSocket, its periodic reports and
// reconnects. Every received frame is logged, then goes to the router. The WebSocket and the timers live on the
// socket's own thread; frames are handled there one at a time. Every public operation may be called from any thread.
class ServerSocket final
{
public:
    // The "company_policy_state" frame sent at connect and every minute.
    using StateReport = std::function<OrderedJson()>;
    // Runs on the socket's thread once a connection is open and its first frames are sent.
    using OpenedListener = std::function<void(std::uint64_t generation)>;

    ServerSocket(FrameRouter& router, StateReport stateReport);
    ~ServerSocket();
    ServerSocket(const ServerSocket&) = delete;
    ServerSocket& operator=(const ServerSocket&) = delete;

    // The instance the composition root installed.
    static ServerSocket& shared();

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
    // Sends the frame after this many of the socket's seconds, if the connection is still the same one.
    void sendLater(double seconds, std::uint64_t generation, const OrderedJson& frame);

    // Reports a critical detection; false when no socket is open (the alert is then lost).
    bool sendCriticalAlert(const SecurityFinding& finding);

    // Register before the first connect.
    void addOpenedListener(OpenedListener listener);

    // The length of the socket's second: 20 of them between heartbeats, 5 before the first reconnect. Tests shorten it.
    void setSecondLengthForTesting(std::chrono::milliseconds length);
    // The largest message the server may send before the socket is closed unread; tests lower it so that
    // little must be written to cross it.
    void setIncomingMessageLimitForTesting(quint64 bytes);

private:
    void openSocket(std::uint64_t generation, const QString& url);
    void socketOpened(QWebSocket* socket, std::uint64_t generation);
    void socketClosed(QWebSocket* socket);
    void receiveFailed(QWebSocket* socket, std::uint64_t generation);
    void received(QWebSocket* socket, std::uint64_t generation, const QString& frame);
    void transmit(const std::shared_ptr<QWebSocket>& task, const QString& text);
    void handle(const QString& frame);

    void performHandshake(std::uint64_t generation);
    void startHeartbeat(std::uint64_t generation);
    void startStateReports(std::uint64_t generation);
    void reportHost(std::uint64_t generation);
    void startRepeating(
        QTimer*& timer, double periodSeconds, std::uint64_t generation, std::function<OrderedJson()> frame);
    void stopTimers();

    void scheduleReconnect(std::uint64_t from);
    void reconnectNow(std::uint64_t from);

    bool isCurrentTask(QWebSocket* socket, std::uint64_t generation) const;
    bool onSocketThread() const;
    void runOnSocketThread(const std::function<void()>& job);
    std::chrono::milliseconds duration(double seconds) const;

    FrameRouter& m_router;
    const StateReport m_stateReport;
    QList<OpenedListener> m_openedListeners;

    mutable std::mutex m_lock;
    std::shared_ptr<QWebSocket> m_task;
    QString m_deviceID;
    QString m_companyName;
    QString m_email;
    QString m_wsURL;
    double m_reconnectDelay = 5.0;
    bool m_shouldStayConnected = false;
    // Advanced under m_lock by every connect; callbacks of an older connection drop their work.
    GenerationGate m_generation;
    bool m_reconnectPending = false;
    bool m_handshakeComplete = false;

    std::atomic<qint64> m_secondLengthMs { 1000 };
    std::atomic<quint64> m_incomingMessageLimit;

    OwnedThread m_thread;
    // Socket thread only.
    QObject* m_context = nullptr;
    QTimer* m_heartbeatTimer = nullptr;
    QTimer* m_stateTimer = nullptr;
};

} // namespace zarvo
