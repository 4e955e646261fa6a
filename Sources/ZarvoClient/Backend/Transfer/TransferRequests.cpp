#include "ZarvoClient/Backend/Transfer/TransferRequests.h"

#include "ZarvoClient/Backend/Transfer/QKDTransport.h"
#include "ZarvoClient/Backend/Transfer/TransportID.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/Log.h"

#include <QFileInfo>

namespace zarvo {

namespace {

TransferRequests::SendResult failure(QKDControlError::Code code)
{
    return std::unexpected(TransferFailure { QKDControlError { code } });
}

} // namespace

TransferRequests::TransferRequests(
    Notifier& notifier, QKDTransport& transport, QKDControl& control, WindowAttention& activation)
    : TransferRequests(notifier, transport, control, activation, Timings {})
{
}

TransferRequests::TransferRequests(
    Notifier& notifier, QKDTransport& transport, QKDControl& control, WindowAttention& activation, Timings timings)
    : m_transport(transport)
    , m_control(control)
    , m_activation(activation)
    , m_notifier(notifier)
    , m_timings(timings)
{
    m_transport.setFlows(*this);
}

TransferRequests::~TransferRequests()
{
    m_transport.onExecutor([this] {
        *m_alive = false;
        m_transport.clearFlows();
        for (const PendingSend& request : m_pendingSends)
            settle(request, failure(QKDControlError::Code::interrupted));
        m_pendingSends.clear();
        if (m_activeSend)
            settle(*m_activeSend, failure(QKDControlError::Code::interrupted));
        m_activeSend.reset();
    });
}

void TransferRequests::later(std::function<void()> job) const
{
    laterFromElsewhere()(std::move(job));
}

TransferRequests::Later TransferRequests::laterFromElsewhere() const
{
    return [&transport = m_transport, alive = m_alive](std::function<void()> job) {
        transport.post([alive, job = std::move(job)] {
            if (*alive)
                job();
        });
    };
}

QFuture<TransferRequests::SendResult> TransferRequests::requestSend(
    const TransferPeer& peer, const QString& filePath, bool useQKD, QKDControl::ProgressHandler onProgress)
{
    auto promise = std::make_shared<QPromise<SendResult>>();
    QFuture<SendResult> future = promise->future();
    promise->start();
    PendingSend request { QUuid::createUuid(), peer, filePath, std::move(onProgress), promise };
    if (useQKD) {
        promise->addResult(failure(QKDControlError::Code::qkdUnavailable));
        promise->finish();
        return future;
    }
    later([this, request = std::move(request)]() mutable { park(std::move(request)); });
    return future;
}

void TransferRequests::park(PendingSend request)
{
    const QString key = normalisedTransportID(request.peer.commonname);
    const QFileInfo file(request.filePath);
    const qint64 size = file.exists() ? file.size() : 0;
    m_transport.send({
        { QStringLiteral("target_id"), key },
        { QStringLiteral("payload"), QStringLiteral("QKD_PROMPT") },
        { QStringLiteral("meta"),
            QJsonObject {
                { QStringLiteral("filename"), file.fileName().normalized(QString::NormalizationForm_C) },
                { QStringLiteral("size"), QString::number(size) },
                { QStringLiteral("qkd_transfer"), QStringLiteral("False") },
            } },
    });
    auto expire = [this, alive = m_alive, key, id = request.id] {
        if (*alive)
            timeOut(key, id);
    };
    if (m_timings.schedule)
        m_timings.schedule(m_timings.sendExpiry, std::move(expire));
    else
        m_transport.postAfter(m_timings.sendExpiry, std::move(expire));
    EventBus::shared().publish(AppEvents::qkdActivity { QKDActivity::awaitingApproval });
    if (const auto earlier = m_pendingSends.take(key); earlier.promise)
        settle(earlier, failure(QKDControlError::Code::interrupted));
    m_pendingSends.insert(key, std::move(request));
}

void TransferRequests::timeOut(const QString& key, const QUuid& id)
{
    // A later request to the same peer keeps its own time.
    const auto parked = m_pendingSends.find(key);
    if (parked == m_pendingSends.end() || parked->id != id)
        return;
    const PendingSend request = *parked;
    m_pendingSends.erase(parked);
    Log::client(QStringLiteral("no READY_TO_RECEIVE from ") + key + QStringLiteral(" — giving up"));
    settle(request, failure(QKDControlError::Code::unreachable));
}

std::optional<TransferRequests::PendingSend> TransferRequests::takePendingSend(const std::optional<QString>& from)
{
    // A READY that names a peer starts only that peer's request; one naming nobody can only mean the sole one.
    if (from) {
        const QString key = normalisedTransportID(*from);
        if (!m_pendingSends.contains(key))
            return std::nullopt;
        return m_pendingSends.take(key);
    }
    if (m_pendingSends.size() != 1)
        return std::nullopt;
    const PendingSend only = m_pendingSends.first();
    m_pendingSends.clear();
    return only;
}

void TransferRequests::readyToReceive(const std::optional<QString>& from)
{
    std::optional<PendingSend> request = takePendingSend(from);
    if (!request) {
        Log::client(QStringLiteral("READY_TO_RECEIVE with nothing queued for ") + from.value_or(QStringLiteral("?")));
        return;
    }
    start(std::move(*request));
}

void TransferRequests::start(PendingSend request)
{
    // A replaced send would otherwise leave its caller waiting for good.
    if (m_activeSend)
        settle(*m_activeSend, failure(QKDControlError::Code::interrupted));
    m_activeSend = request;
    const QString filename = QFileInfo(request.filePath).fileName();
    EventBus::shared().publish(AppEvents::transferActive { request.peer.displayName(), filename, false });
    Log::client(QStringLiteral("peer ready; sending ") + filename + QStringLiteral(" to ") + request.peer.address);
    m_control.sendBytes(request.filePath, request.peer, request.onProgress,
        [this, later = laterFromElsewhere(), request](
            const SendResult& result) { later([this, request, result] { sendFinished(request, result); }); });
}

void TransferRequests::sendFinished(const PendingSend& request, const SendResult& result)
{
    if (result || result.error().isCancelled()) {
        finishActiveSend(request.id, result ? result : failure(QKDControlError::Code::interrupted));
        return;
    }
    Log::error(QStringLiteral("transfer failed: ") + result.error().description());
    abortTowards(request);
    finishActiveSend(request.id, result);
}

void TransferRequests::finishActiveSend(const QUuid& id, const SendResult& result)
{
    if (!m_activeSend || m_activeSend->id != id)
        return;
    const PendingSend request = *m_activeSend;
    m_activeSend.reset();
    settle(request, result);
}

void TransferRequests::settle(const PendingSend& request, const SendResult& result)
{
    request.promise->addResult(result);
    request.promise->finish();
    EventBus::shared().publish(AppEvents::qkdActivity { QKDActivity::idle });
}

void TransferRequests::abortTowards(const PendingSend& request)
{
    m_transport.sendAbortReliably(request.peer.commonname, QFileInfo(request.filePath).fileName());
}

void TransferRequests::cancelPendingSend()
{
    later([this] {
        if (m_pendingSends.size() == 1) {
            const PendingSend request = m_pendingSends.first();
            m_pendingSends.clear();
            abortTowards(request);
            settle(request, failure(QKDControlError::Code::interrupted));
            return;
        }
        if (m_activeSend) {
            m_control.cancelActiveSend();
            abortTowards(*m_activeSend);
        }
    });
}

void TransferRequests::cancelActiveTransfer()
{
    later([this] {
        if (m_activeSend) {
            abortTowards(*m_activeSend);
            m_control.cancelActiveSend();
            return;
        }
        if (const auto& receive = m_transport.activeReceive()) {
            m_transport.sendAbortReliably(receive->peerID, receive->filename);
            m_control.cancelActiveReceive();
        }
    });
}

void TransferRequests::refused(const QString& from)
{
    const QString key = normalisedTransportID(from);
    if (m_pendingSends.contains(key))
        settle(m_pendingSends.take(key), failure(QKDControlError::Code::refused));
}

void TransferRequests::aborted(const QString& from)
{
    const QString key = normalisedTransportID(from);
    if (m_openConsent && normalisedTransportID(m_openConsent->first) == key)
        m_control.withdrawConsent(m_openConsent->second);
    m_control.cancelReceive(from);
    if (m_activeSend && normalisedTransportID(m_activeSend->peer.commonname) == key)
        m_control.cancelActiveSend();
    if (m_pendingSends.contains(key))
        settle(m_pendingSends.take(key), failure(QKDControlError::Code::interrupted));
}

QStringList TransferRequests::sendPeerKeys() const
{
    QStringList keys = m_pendingSends.keys();
    if (m_activeSend)
        keys.append(normalisedTransportID(m_activeSend->peer.commonname));
    return keys;
}

void TransferRequests::failAllPendingSends()
{
    const QMap<QString, PendingSend> parked = std::exchange(m_pendingSends, {});
    for (const PendingSend& request : parked)
        settle(request, failure(QKDControlError::Code::unreachable));
}

} // namespace zarvo
