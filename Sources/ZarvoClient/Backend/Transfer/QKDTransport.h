#pragma once

#include "ZarvoClient/Core/TransferPeer.h"
#include "ZarvoFoundation/GenerationGate.h"
#include "ZarvoFoundation/OwnedThread.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

class QObject;
class QUrl;
class QWebSocket;

namespace zarvo {

class DeviceDetails;
class TransferFlows;

// The one WebSocket to the transfer relay inside the tunnel, while the tunnel is up: every text frame read
// is logged to "cnf/qkd_relay.log" and dispatched, and a dropped socket is opened again after 3 s until
// stop(). Its state and the WebSocket live on the client's own thread (the executor) and nothing there
// ever blocks; start() and stop() may be called from any thread, everything else runs on the executor.
class QKDTransport final
{
public:
    struct ActiveReceive
    {
        QString peerID;
        QString peerName;
        QString filename;
    };

    explicit QKDTransport(DeviceDetails& deviceDetails);
    ~QKDTransport();
    QKDTransport(const QKDTransport&) = delete;
    QKDTransport& operator=(const QKDTransport&) = delete;

    // The instance the composition root installed.
    static QKDTransport& shared();

    // Set once, before the first start.
    void setFlows(TransferFlows& flows);
    // Executor only: the flows are going; control words are no longer handed on.
    void clearFlows() { m_flows = nullptr; }

    // Connects as this common name; the same URL again changes nothing, another URL moves the connection.
    void start(const QString& commonName, const QString& uri, bool qkdReady, const QString& localIP);
    // Closes the socket with 1001, stops reconnecting and fails the parked sends.
    void stop();

    // Runs the job on the executor and returns when it has run (at once when called there).
    void onExecutor(const std::function<void()>& job) const;
    // Queues the job on the executor.
    void post(std::function<void()> job) const;
    // Runs the job on the executor after the delay.
    void postAfter(std::chrono::milliseconds delay, std::function<void()> job) const;

    // Executor only from here on.
    void handle(const QJsonObject& message, bool qkdReady, const QString& localIP);
    // True when the frame was handed to an open relay socket.
    bool send(const QJsonObject& message);
    // Sends "ABORT" on the relay socket, else once over a socket of its own to the same URL.
    void sendAbortReliably(const QString& targetID, const QString& filename);
    bool abortMatchesCurrentTransfer(const QString& from) const;
    std::optional<QString> displayName(const QString& transportID) const;
    void adoptPeers(const QJsonValue& users);

    const QList<TransferPeer>& peers() const { return m_peers; }
    const QString& relayURL() const { return m_relayURL; }
    bool isRunning() const { return m_isRunning; }
    const std::optional<QString>& pendingIncomingPeerID() const { return m_pendingIncomingPeerID; }
    void setPendingIncomingPeerID(std::optional<QString> peerID) { m_pendingIncomingPeerID = std::move(peerID); }
    const std::optional<ActiveReceive>& activeReceive() const { return m_activeReceive; }
    void setActiveReceive(std::optional<ActiveReceive> receive) { m_activeReceive = std::move(receive); }

    // Appends one line to the relay log; any thread.
    static void record(const QString& text);

    // The pause before a reconnect (3 s); tests shorten it.
    void setReconnectDelayForTesting(std::chrono::milliseconds delay);

private:
    void startOnExecutor(const QString& commonName, const QString& uri, bool qkdReady, const QString& localIP);
    void stopOnExecutor();
    void connectTo(const QUrl& url, bool qkdReady, const QString& localIP);
    void received(const QString& text, bool qkdReady, const QString& localIP);
    void dropped(std::uint64_t generation, bool qkdReady, const QString& localIP, const QString& description);
    void reconnect(bool qkdReady, const QString& localIP);
    void closeSocket();
    void answerTower(const QString& requestType, const QJsonObject& message);
    void answerPrompt(const QJsonObject& control);
    void answerAbort(const QJsonObject& control);
    void announceQKD(bool qkdReady);

    DeviceDetails& m_deviceDetails;
    TransferFlows* m_flows = nullptr;

    QWebSocket* m_socket = nullptr;
    QString m_myID;
    QString m_relayURL;
    bool m_isRunning = false;
    // A drop is logged once; the retries that follow until a socket opens again are not.
    bool m_dropLogged = false;
    GenerationGate m_generation;
    QList<TransferPeer> m_peers;
    std::optional<QString> m_pendingIncomingPeerID;
    std::optional<ActiveReceive> m_activeReceive;
    std::atomic<qint64> m_reconnectDelayMs { 3000 };

    QObject* m_context = nullptr;
    // Last, so the thread stops before the state it works on goes.
    OwnedThread m_thread;
};

} // namespace zarvo
