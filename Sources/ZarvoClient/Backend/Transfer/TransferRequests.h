#pragma once

#include "ZarvoClient/Backend/Transfer/IncomingRequest.h"
#include "ZarvoClient/Backend/Transfer/QKDControl.h"
#include "ZarvoClient/Backend/Transfer/TransferFlows.h"
#include "ZarvoClient/Core/TransferFailure.h"
#include "ZarvoClient/Core/TransferPeer.h"

#include <QFuture>
#include <QMap>
#include <QPromise>
#include <QString>
#include <QUuid>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace zarvo {

class Notifier;
class WindowAttention;
class QKDTransport;

// The transfers negotiated over the relay: an incoming request from its prompt to the received file, and
// this user's send requests from the prompt to the peer's confirmation. Its state lives on the relay
// client's thread; the public calls may come from any thread.
class TransferRequests final : public TransferFlows
{
public:
    using SendResult = std::expected<void, TransferFailure>;

    struct Timings
    {
        // How long a send request waits for the peer's READY_TO_RECEIVE.
        std::chrono::milliseconds sendExpiry { std::chrono::seconds(600) };
        // Where expiries wait; by default a timer on the relay client's thread. Tests fire them by hand
        // (on that thread).
        std::function<void(std::chrono::milliseconds, std::function<void()>)> schedule;
    };

    // Installs itself as the relay client's flows.
    TransferRequests(Notifier& notifier, QKDTransport& transport, QKDControl& control, WindowAttention& activation);
    TransferRequests(
        Notifier& notifier, QKDTransport& transport, QKDControl& control, WindowAttention& activation, Timings timings);
    ~TransferRequests() override;
    TransferRequests(const TransferRequests&) = delete;
    TransferRequests& operator=(const TransferRequests&) = delete;

    // Asks the peer and, once it is ready, sends the file; finishes exactly once, when the peer confirmed the
    // whole file or as soon as the attempt failed.
    QFuture<SendResult> requestSend(
        const TransferPeer& peer, const QString& filePath, bool useQKD, QKDControl::ProgressHandler onProgress = {});
    // Withdraws the only parked request, else stops the running send.
    void cancelPendingSend();
    // Stops the running send, else the running receive.
    void cancelActiveTransfer();

    void incomingRequest(const QJsonObject& message) override;
    void refused(const QString& from) override;
    void readyToReceive(const std::optional<QString>& from) override;
    void aborted(const QString& from) override;
    QStringList sendPeerKeys() const override;
    void failAllPendingSends() override;

private:
    struct PendingSend
    {
        QUuid id;
        TransferPeer peer;
        QString filePath;
        QKDControl::ProgressHandler onProgress;
        std::shared_ptr<QPromise<SendResult>> promise;
    };

    using Later = std::function<void(std::function<void()>)>;
    // Runs the job on the relay client's thread, unless this object has gone by then.
    void later(std::function<void()> job) const;
    // The same, for callbacks the control may run after this object has gone (its workers end after it).
    Later laterFromElsewhere() const;

    void consentDecided(const IncomingRequest& request, const QString& displayName, const QUuid& consentID,
        const QKDControl::ConsentOutcome& outcome);
    void receive(const IncomingRequest& request, const QString& displayName, const QString& destination);
    void received(const IncomingRequest& request, const QString& displayName,
        const std::expected<QString, TransferFailure>& result);
    void settleIncoming(const QString& from);

    void park(PendingSend request);
    void timeOut(const QString& key, const QUuid& id);
    std::optional<PendingSend> takePendingSend(const std::optional<QString>& from);
    void start(PendingSend request);
    void sendFinished(const PendingSend& request, const SendResult& result);
    void finishActiveSend(const QUuid& id, const SendResult& result);
    static void settle(const PendingSend& request, const SendResult& result);
    void abortTowards(const PendingSend& request);

    QKDTransport& m_transport;
    QKDControl& m_control;
    WindowAttention& m_activation;
    Notifier& m_notifier;
    const Timings m_timings;
    // Read and written on the relay client's thread only.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QMap<QString, PendingSend> m_pendingSends;
    std::optional<PendingSend> m_activeSend;
    // The open consent question and the sender it asks about.
    std::optional<std::pair<QString, QUuid>> m_openConsent;
};

} // namespace zarvo
