#include "ZarvoRootService/AdmittingServer.h"

#include "ZarvoRootService/LogLine.h"
#include "ZarvoRootService/ServiceSocket.h"

#include <QTimer>

#include <unistd.h>

namespace zarvo {

AdmittingServer::AdmittingServer(QString serviceName, ClientAdmission admission, LogSink log, QObject* parent)
    : QObject(parent)
    , m_serviceName(std::move(serviceName))
    , m_admission(std::move(admission))
    , m_log(std::move(log))
    , m_server([this](qintptr descriptor) { admitLater(descriptor); })
{
    for (std::size_t index = 0; index < workerCount; ++index)
        m_workers[index] = std::make_unique<SerialQueue>("admission-" + std::to_string(index + 1));
}

// Queued admissions are skipped and running ones waited for (their verdicts are dropped) before anything
// they use goes. The channels are children of this server and go with it, before the listening socket.
AdmittingServer::~AdmittingServer()
{
    m_gate.advance();
    for (auto& worker : m_workers)
        worker.reset();
    for (const qintptr descriptor : std::as_const(m_pending))
        ::close(static_cast<int>(descriptor));
    qDeleteAll(findChildren<FrameChannel*>(Qt::FindDirectChildrenOnly));
}

bool AdmittingServer::listen(const QString& socketPath)
{
    return listenOnServiceSocket(m_server, socketPath) && m_server.passCredentials();
}

QString AdmittingServer::refusalReason(const AdmissionRefusal& refusal)
{
    return QStringLiteral("permission denied: ") + refusal.reason;
}

void AdmittingServer::admitLater(qintptr descriptor)
{
    const quint64 ticket = ++m_lastTicket;
    m_pending.insert(ticket, descriptor);
    // The kernel's word on the peer is taken at once; its program is read on a worker.
    const auto peer = peerIdentity(static_cast<int>(descriptor));
    if (!peer) {
        conclude(ticket, std::unexpected(AdmissionRefusal { description(peer.error()) }));
        return;
    }
    QTimer::singleShot(m_timeLimit, this, [this, ticket] {
        conclude(ticket, std::unexpected(AdmissionRefusal { QStringLiteral("admission took too long") }));
    });
    const std::size_t worker = leastBusyWorker();
    ++m_busy[worker];
    m_workers[worker]->async([this, worker, ticket, peer = *peer, token = m_gate.current()] {
        if (m_gate.isCurrent(token)) {
            Verdict verdict = m_admission.admit(peer);
            QMetaObject::invokeMethod(
                this, [this, ticket, verdict = std::move(verdict)] { conclude(ticket, verdict); },
                Qt::QueuedConnection);
        }
        --m_busy[worker];
    });
}

std::size_t AdmittingServer::leastBusyWorker() const
{
    std::size_t best = 0;
    for (std::size_t index = 1; index < workerCount; ++index) {
        if (m_busy[index] < m_busy[best])
            best = index;
    }
    return best;
}

void AdmittingServer::conclude(quint64 ticket, const Verdict& verdict)
{
    const auto pending = m_pending.constFind(ticket);
    if (pending == m_pending.cend())
        return;
    const qintptr descriptor = *pending;
    m_pending.erase(pending);
    auto* channel = new FrameChannel(descriptor, maxFrameSize, this);
    connect(channel, &FrameChannel::closed, channel, &QObject::deleteLater);
    if (!verdict) {
        refuse(*channel, verdict.error());
        return;
    }
    connect(channel, &FrameChannel::requestReceived, this,
        [this, channel, admitted = *verdict](const QJsonObject& request, const std::optional<FrameSender>& sender) {
            // Admission holds for the admitted process only, frame by frame.
            if (const auto fromAdmitted = checkFrameSender(admitted.peer, sender); !fromAdmitted)
                refuse(*channel, fromAdmitted.error());
            else if (m_handler)
                m_handler(admitted, *channel, request);
        });
}

void AdmittingServer::refuse(FrameChannel& channel, const AdmissionRefusal& refusal)
{
    const QString reason = refusalReason(refusal);
    if (m_log)
        m_log(singleLogLine(m_serviceName + QStringLiteral(": refused a client: ") + reason));
    // Nothing more the client sent is read: the refusal goes out, then the connection closes.
    (void)channel.send(encodeRefusalFrame(reason));
    channel.close({ ChannelError::Code::refused, reason });
}

} // namespace zarvo
