#include "ZarvoRootService/AdmittingServer.h"

#include <algorithm>
#include <malloc.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace zarvo {

namespace {

// The peer closed its end and nothing it sent waits to be read: no request is lost by closing ours.
bool hungUp(qintptr descriptor)
{
    pollfd watched { static_cast<int>(descriptor), 0, 0 };
    int unread = 0;
    return ::poll(&watched, 1, 0) == 1 && (watched.revents & POLLHUP) != 0
        && ::ioctl(static_cast<int>(descriptor), FIONREAD, &unread) == 0 && unread == 0;
}

} // namespace

AdmittingServer::AdmittingServer(QString serviceName, ClientAdmission admission, LogSink log, QObject* parent)
    : QObject(parent)
    , m_serviceName(std::move(serviceName))
    , m_admission(std::move(admission))
    , m_refusalLog(m_serviceName, std::move(log), &RepeatedLineLimit::Clock::now, LimitedLog::defaultPeriod,
          LimitedLog::defaultKeysPerUser, 1024)
    , m_deadlines([this](quint64 ticket) { deadlinePassed(ticket); })
    , m_server([this](qintptr descriptor) { admitLater(descriptor); })
{
    // Each worker would otherwise get a malloc arena of its own, which keeps what it once held; the
    // service's threads share one besides the main thread's.
    ::mallopt(M_ARENA_MAX, 2);
}

// Queued admissions are skipped and running ones waited for (their verdicts are dropped) before anything
// they use goes. The channels are children of this server and go with it, before the listening socket.
AdmittingServer::~AdmittingServer()
{
    m_gate.advance();
    m_workers.reset();
    for (const Waiting& waiting : std::as_const(m_pending))
        ::close(static_cast<int>(waiting.descriptor));
    qDeleteAll(findChildren<FrameChannel*>(Qt::FindDirectChildrenOnly));
}

bool AdmittingServer::listen(const QString& socketPath)
{
    return m_server.listen(socketPath);
}

void AdmittingServer::setConnectionLimits(int perUser, int total)
{
    m_limitPerUser = perUser;
    m_limit = total;
}

void AdmittingServer::keepOpen(FrameChannel& channel)
{
    for (auto admitted = m_admitted.begin(); admitted != m_admitted.end(); ++admitted) {
        if (admitted->channel == &channel) {
            admitted->keptOpen = true;
            m_deadlines.clear(admitted.key());
            return;
        }
    }
}

QString AdmittingServer::refusalReason(const AdmissionRefusal& refusal)
{
    return QStringLiteral("permission denied: ") + refusal.reason;
}

void AdmittingServer::admitLater(qintptr descriptor)
{
    // The kernel's word on the peer is taken at once; its program is read on a worker.
    const auto peer = peerIdentity(static_cast<int>(descriptor));
    if (!peer) {
        refuse(descriptor, { peer.error().description() }, std::nullopt);
        return;
    }
    // A uid without an account (a subordinate uid of a user's, say) has no data root and holds no
    // share of the caps: it is refused before anything else is done for it.
    if (!hasAccount(peer->uid)) {
        // Logged as an unknown peer's: such uids are many, and each would keep lines of its own.
        refuse(descriptor, { QStringLiteral("the user has no account on this machine") }, std::nullopt);
        return;
    }
    // Connections the server has not yet seen closed would refuse a program that opens and closes them quickly.
    if (overLimit(peer->uid))
        reapHungUp();
    if (const auto refusal = overLimit(peer->uid)) {
        refuse(descriptor, *refusal, *peer);
        return;
    }
    ++m_connectionsPerUser[peer->uid];
    ++m_connections;
    const quint64 ticket = ++m_lastTicket;
    const Waiting waiting { descriptor, peer->uid, *peer };
    if (const auto known = m_admission.admitKnown(*peer)) {
        serve(ticket, waiting, *known);
        return;
    }
    m_pending.insert(ticket, waiting);
    m_deadlines.set(ticket, ConnectionDeadlines::Clock::now() + admissionTimeLimit);
    m_queue.add(peer->uid, ticket);
    startAdmissions();
}

void AdmittingServer::startAdmissions()
{
    while (const auto job = m_queue.start()) {
        const auto pending = m_pending.constFind(job->ticket);
        // A client that hung up while it waited costs no worker.
        if (pending != m_pending.cend() && hungUp(pending->descriptor)) {
            const Waiting waiting = *pending;
            m_pending.erase(pending);
            m_deadlines.clear(job->ticket);
            ::close(static_cast<int>(waiting.descriptor));
            release(waiting.uid);
            m_queue.finished(job->uid);
            continue;
        }
        if (pending == m_pending.cend()) {
            m_queue.finished(job->uid);
            continue;
        }
        m_workers->async([this, job = *job, peer = pending->peer, token = m_gate.current()] {
            if (!m_gate.isCurrent(token))
                return;
            Verdict verdict = m_admission.admit(peer);
            QMetaObject::invokeMethod(
                this,
                [this, job, verdict = std::move(verdict)] {
                    m_queue.finished(job.uid);
                    conclude(job.ticket, verdict);
                    startAdmissions();
                },
                Qt::QueuedConnection);
        });
    }
}

void AdmittingServer::warmUp(const QStringList& programs)
{
    m_workers->async([this, programs, token = m_gate.current()] {
        if (m_gate.isCurrent(token))
            m_admission.remember(programs);
    });
}

std::optional<AdmissionRefusal> AdmittingServer::overLimit(uid_t uid) const
{
    if (m_connectionsPerUser.value(uid) >= m_limitPerUser)
        return AdmissionRefusal { QStringLiteral("too many connections from this user") };
    if (m_connections >= m_limit)
        return AdmissionRefusal { QStringLiteral("too many connections") };
    return std::nullopt;
}

void AdmittingServer::release(uid_t uid)
{
    --m_connections;
    if (--m_connectionsPerUser[uid] == 0)
        m_connectionsPerUser.remove(uid);
}

void AdmittingServer::reapHungUp()
{
    std::vector<quint64> pending;
    for (auto waiting = m_pending.cbegin(); waiting != m_pending.cend(); ++waiting) {
        if (hungUp(waiting->descriptor))
            pending.push_back(waiting.key());
    }
    // Their verdicts, when they come, find the ticket gone.
    for (const quint64 ticket : pending) {
        const Waiting waiting = m_pending.take(ticket);
        m_queue.remove(waiting.uid, ticket);
        m_deadlines.clear(ticket);
        ::close(static_cast<int>(waiting.descriptor));
        release(waiting.uid);
    }
    std::vector<FrameChannel*> admitted;
    for (auto entry = m_admitted.begin(); entry != m_admitted.end();) {
        if (!hungUp(entry->descriptor)) {
            ++entry;
            continue;
        }
        // Released here, whatever the channel still has to do before it ends.
        admitted.push_back(entry->channel);
        release(entry->uid);
        m_deadlines.clear(entry.key());
        entry = m_admitted.erase(entry);
    }
    for (FrameChannel* channel : admitted)
        channel->close({ ChannelError::Code::peerClosed, QStringLiteral("the client hung up") });
}

void AdmittingServer::conclude(quint64 ticket, const Verdict& verdict)
{
    const auto pending = m_pending.constFind(ticket);
    if (pending == m_pending.cend())
        return;
    const Waiting waiting = *pending;
    m_pending.erase(pending);
    m_queue.remove(waiting.uid, ticket);
    m_deadlines.clear(ticket);
    if (!verdict) {
        release(waiting.uid);
        refuse(waiting.descriptor, verdict.error(), waiting.peer);
        return;
    }
    serve(ticket, waiting, *verdict);
}

void AdmittingServer::serve(quint64 ticket, const Waiting& waiting, const AdmittedClient& admitted)
{
    // The client sends nothing before the verdict: whatever came already may have been written by the
    // program the process ran before the one that was checked.
    int unread = 0;
    if (::ioctl(static_cast<int>(waiting.descriptor), FIONREAD, &unread) != 0 || unread > 0) {
        release(waiting.uid);
        refuse(waiting.descriptor, { QStringLiteral("the client wrote before it was admitted") }, waiting.peer);
        return;
    }
    auto* channel = channelFor(waiting.descriptor);
    std::shared_ptr<SharedBacklog> backlog = m_backlogs.value(waiting.uid).lock();
    if (!backlog) {
        m_backlogs.removeIf([](const auto& entry) { return entry.value().expired(); });
        backlog = std::make_shared<SharedBacklog>(m_unsentBytesPerUser);
        m_backlogs.insert(waiting.uid, backlog);
    }
    channel->shareBacklog(std::move(backlog));
    channel->shareReadTurns(m_readTurns, waiting.uid);
    channel->setFrameTimeLimit(m_frameTimeLimit);
    connect(channel, &FrameChannel::closed, this,
        [this, ticket, uid = waiting.uid, peer = waiting.peer](const ChannelError& reason) {
            // A connection reaped as hung up was released then.
            if (m_admitted.remove(ticket)) {
                release(uid);
                m_deadlines.clear(ticket);
            }
            if (reason.code == ChannelError::Code::backlog)
                logRefusal(refusalReason({ reason.detail.isEmpty() ? QStringLiteral("it does not read its replies")
                                                                   : reason.detail }),
                    peer);
        });
    // Counted as admitted before anything is sent: a send that fails closes the channel, which releases it.
    const auto now = ConnectionDeadlines::Clock::now();
    m_admitted.insert(ticket, { channel, waiting.descriptor, waiting.uid, now });
    m_deadlines.set(ticket, now + m_idleTimeOut);
    connect(channel, &FrameChannel::requestReceived, this,
        [this, ticket, channel, admitted](const QJsonObject& request, const std::optional<FrameSender>& sender) {
            // Admission holds for the admitted process only, frame by frame.
            if (const auto fromAdmitted = checkFrameSender(admitted, sender); !fromAdmitted) {
                refuse(*channel, fromAdmitted.error(), admitted.peer);
                return;
            }
            if (const auto entry = m_admitted.find(ticket); entry != m_admitted.end())
                entry->lastRequest = ConnectionDeadlines::Clock::now();
            if (m_handler)
                m_handler(admitted, *channel, request);
        });
    (void)channel->send(encodeAdmittedFrame());
}

void AdmittingServer::deadlinePassed(quint64 ticket)
{
    if (m_pending.contains(ticket)) {
        conclude(ticket, std::unexpected(AdmissionRefusal { QStringLiteral("admission took too long") }));
        return;
    }
    const auto admitted = m_admitted.constFind(ticket);
    if (admitted == m_admitted.cend() || admitted->keptOpen)
        return;
    // Requests only note when they came; the time-out counts from the last one.
    const auto idleUntil = admitted->lastRequest + m_idleTimeOut;
    if (idleUntil > ConnectionDeadlines::Clock::now())
        m_deadlines.set(ticket, idleUntil);
    else
        admitted->channel->close({ ChannelError::Code::timedOut, QStringLiteral("idle connection") });
}

FrameChannel* AdmittingServer::channelFor(qintptr descriptor)
{
    auto* channel = new FrameChannel(descriptor, maxFrameSize, this);
    connect(channel, &FrameChannel::closed, channel, &QObject::deleteLater);
    return channel;
}

void AdmittingServer::refuse(
    qintptr descriptor, const AdmissionRefusal& refusal, const std::optional<PeerIdentity>& peer)
{
    refuse(*channelFor(descriptor), refusal, peer);
}

void AdmittingServer::refuse(
    FrameChannel& channel, const AdmissionRefusal& refusal, const std::optional<PeerIdentity>& peer)
{
    const QString reason = refusalReason(refusal);
    logRefusal(reason, peer);
    // Nothing more the client sent is read: the refusal goes out, then the connection closes.
    (void)channel.send(encodeRefusalFrame(reason));
    channel.close({ ChannelError::Code::refused, reason });
}

void AdmittingServer::logRefusal(const QString& reason, const std::optional<PeerIdentity>& peer)
{
    // Whatever the process: a program that forks a client per try is one user's, with one reason.
    const QString user = peer ? QString::number(peer->uid) : QStringLiteral("unknown");
    const QString line = m_serviceName + QStringLiteral(": refused a client: ") + reason;
    m_refusalLog.write(user, line, line);
}

} // namespace zarvo
