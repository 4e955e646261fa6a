#include "ZarvoFoundation/FrameChannel.h"

#include "ZarvoFoundation/FrameReadTurns.h"
#include "ZarvoFoundation/OwnedThread.h"
#include "ZarvoFoundation/SharedBacklog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QJsonValue>
#include <QLocalSocket>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace zarvo {

namespace {

using namespace std::chrono_literals;

const QString idKey = QStringLiteral("id");

// How long a closing connection may take to write out what was sent before it is cut.
constexpr auto closingTimeLimit = 5s;

// Doubles hold whole numbers exactly up to 2^53.
constexpr double largestId = 9007199254740992.0;

std::optional<std::uint64_t> frameId(const QJsonObject& frame)
{
    const QJsonValue id = frame.value(idKey);
    if (!id.isDouble())
        return std::nullopt;
    const double number = id.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || number < 0 || number > largestId)
        return std::nullopt;
    return static_cast<std::uint64_t>(number);
}

// The client channels of one name share one I/O thread: it starts with the first of them and is quit and waited for
// when the last goes, so a service's connections, one after another or side by side, cost one thread.
std::shared_ptr<QThread> sharedIOThread(const QString& name)
{
    static std::mutex lock;
    static std::map<QString, std::weak_ptr<QThread>> threads;
    std::lock_guard guard(lock);
    std::weak_ptr<QThread>& known = threads[name];
    if (std::shared_ptr<QThread> running = known.lock())
        return running;
    std::shared_ptr<QThread> thread(startOwnedThread(name).release(), QuitAndWait());
    known = thread;
    return thread;
}

ChannelError connectFailure(QLocalSocket::LocalSocketError error, const QString& text)
{
    switch (error) {
    case QLocalSocket::ServerNotFoundError:
        return { ChannelError::Code::notFound, text };
    case QLocalSocket::SocketAccessError:
        return { ChannelError::Code::accessDenied, text };
    case QLocalSocket::ConnectionRefusedError:
        return { ChannelError::Code::connectionRefused, text };
    default:
        return { ChannelError::Code::unreachable, text };
    }
}

} // namespace

// What the channel's handles, its I/O side and the writers share. Everything but the constants is
// guarded by `lock`; nothing is called out of the lock.
class FrameChannelCore final
{
public:
    using Deliver = std::function<void(const FrameChannel::Reply&)>;

    enum class Match { reply, givenUp, notAReply };

    FrameChannelCore(qsizetype limit, QThread* thread)
        : frameLimit(limit)
        , ioThread(thread)
    {
    }

    const qsizetype frameLimit;
    QThread* const ioThread;

    mutable std::mutex lock;
    // A server's frames are counted from the moment they are sent, on whichever thread, until their bytes have left
    // for the socket: what waits in the event queue for the link holds memory as much as what the link keeps.
    bool countsQueued = false;
    qsizetype queuedBytes = 0;
    std::shared_ptr<SharedBacklog> backlog; // the user's, shared with their other channels
    std::condition_variable changed; // connected or closed
    FrameChannelLink* link = nullptr; // cleared on the I/O thread before the link goes
    QObject* owner = nullptr; // the channel object, cleared when it is being destroyed
    bool connected = false;
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, Deliver> pending;
    std::optional<ChannelError> closedReason;

    std::expected<void, ChannelError> send(const QJsonObject& frame);
    std::expected<void, ChannelError> sendFrame(QByteArray frame);
    std::expected<std::uint64_t, ChannelError> enqueue(QJsonObject request, Deliver deliver);
    // A server's queued bytes that left for the socket or were dropped; all of them when the link goes.
    void release(qsizetype bytes);
    void releaseAll();
    // The waiter of a request in flight, removed from the list; empty when there is none.
    Deliver take(std::uint64_t id);
    // What an incoming frame is, and when it is a reply, its waiter (taken from the list).
    Match match(const QJsonObject& frame, Deliver& deliver);
    void close(const ChannelError& reason);
    // Runs `job` on the owner's thread, unless the channel object is gone.
    void postToOwner(std::function<void()> job);

    bool isClosed() const
    {
        std::lock_guard guard(lock);
        return closedReason.has_value();
    }
    bool ownerAlive() const
    {
        std::lock_guard guard(lock);
        return owner != nullptr;
    }
    ChannelError reason() const
    {
        std::lock_guard guard(lock);
        return closedReason.value_or(ChannelError { ChannelError::Code::closedHere, {} });
    }

private:
    std::expected<void, ChannelError> dispatchWrite(std::unique_lock<std::mutex>& guard, QByteArray frame);
    // Under the lock: counts a server's frame as queued; false, counting nothing, when the channel or its user would
    // hold more than they may.
    bool queue(qsizetype bytes);
};

// The socket's side of a channel, on the I/O thread: reads, writes, and tears the connection down.
class FrameChannelLink final : public QObject
{
public:
    // A client's link.
    FrameChannelLink(std::shared_ptr<FrameChannelCore> core, FrameChannel* channel);
    // A server's link, reading the accepted socket itself with recvmsg.
    FrameChannelLink(std::shared_ptr<FrameChannelCore> core, FrameChannel* channel, int descriptor);
    ~FrameChannelLink() override;

    void connectTo(const QString& socketPath);
    void write(const QByteArray& frame);
    void shareBacklog(std::shared_ptr<SharedBacklog> backlog) { m_sharedBacklog = std::move(backlog); }
    void shareReadTurns(FrameReadTurns* turns, quint64 group)
    {
        m_turns = turns;
        m_group = group;
    }
    void setFrameTimeLimit(std::chrono::milliseconds limit) { m_frameTimeLimit->setInterval(limit); }
    // After the core closed: writes out what was sent, then disconnects, within a time limit.
    void teardown();
    void readAvailable();

private:
    void onConnected();
    // A client's: the service's verdict came, so what waits in the outbox may leave.
    void onAdmitted();
    void onError(QLocalSocket::LocalSocketError error);
    void onStateChanged(QLocalSocket::LocalSocketState state);
    void absorb(const QByteArray& bytes, const FrameSender& sender = {});
    void handleFrame(const StampedFrame& frame);
    // A server's: its socket has bytes waiting; they are read now or in the turn the shared turns give.
    void serverReadable();
    // A server's: handles at most `frames` frames, reading the socket at most once; true when it stopped at that.
    bool readTurn(int frames);
    // A server's descriptor: what the peer wrote, with whom the kernel says wrote it; false when nothing came.
    bool receiveStamped();
    // A frame begun must end within the time limit, counted from the last one that ended.
    void watchFrameTime(bool frameEnded);
    void sendUnsent();
    // A server's: brings the shared backlog up to date with the bytes received and not yet handed out; false while
    // it is past its limit.
    bool countUnread();
    void dropUnsent();
    void closeServerDescriptor();
    // A second descriptor of the connected socket: Qt closes its own when a write fails, and what the peer
    // sent before it hung up (a refusal, say) is read from this one.
    void keepDescriptor();
    void dropDescriptor();
    // What the peer sent before a write failed, which Qt drops with the socket after the error.
    void drainDescriptor();
    void finish();

    std::shared_ptr<FrameChannelCore> m_core;
    FrameChannel* m_channel;
    QLocalSocket* m_socket = nullptr; // a client's
    QTimer* m_closingLimit;
    StampedFrameReader m_reader;
    int m_serverDescriptor = -1; // a server's, with its notifiers and the bytes it could not write yet
    QSocketNotifier* m_readable = nullptr;
    QSocketNotifier* m_writable = nullptr;
    QPointer<FrameReadTurns> m_turns; // a server's, when its thread's reading is shared
    quint64 m_group = 0;
    QTimer* m_frameTimeLimit = nullptr; // a server's
    // A server's frames not yet written whole, each as it was sent (never copied), and how much of the first was.
    std::deque<QByteArray> m_unsent;
    qsizetype m_unsentOffset = 0;
    std::shared_ptr<SharedBacklog> m_sharedBacklog;
    qsizetype m_countedUnread = 0; // a server's received bytes not yet handed out, in the shared backlog
    QByteArray m_outbox; // frames sent while the connection was still being made
    int m_descriptor = -1;
    bool m_connected = false;
    bool m_admitted = false; // a client's; a server's link writes as soon as it is made
    bool m_socketFailed = false;
    bool m_tornDown = false;
    bool m_finished = false;
    bool m_absorbing = false;
};

// The core.

std::expected<void, ChannelError> FrameChannelCore::dispatchWrite(std::unique_lock<std::mutex>& guard, QByteArray frame)
{
    FrameChannelLink* target = link;
    if (!target)
        return std::unexpected(ChannelError { ChannelError::Code::closedHere, {} });
    if (QThread::currentThread() == ioThread) {
        // The link lives on this thread, so it stays while this runs; it is called out of the lock.
        guard.unlock();
        target->write(frame);
        return {};
    }
    // Posted while the lock keeps the link: an event for a link that is gone by then is dropped.
    QMetaObject::invokeMethod(
        target, [target, frame = std::move(frame)] { target->write(frame); }, Qt::QueuedConnection);
    return {};
}

std::expected<void, ChannelError> FrameChannelCore::send(const QJsonObject& object)
{
    if (isClosed())
        return std::unexpected(reason());
    auto frame = encodeFrame(object, frameLimit);
    if (!frame)
        return std::unexpected(ChannelError { ChannelError::Code::tooLarge, frame.error().description() });
    return sendFrame(std::move(*frame));
}

std::expected<void, ChannelError> FrameChannelCore::sendFrame(QByteArray frame)
{
    if (frame.size() - 4 > frameLimit)
        return std::unexpected(
            ChannelError { ChannelError::Code::tooLarge, FrameError { FrameError::Code::tooLarge }.description() });
    std::unique_lock guard(lock);
    if (closedReason)
        return std::unexpected(*closedReason);
    if (!link)
        return std::unexpected(ChannelError { ChannelError::Code::closedHere, {} });
    if (countsQueued && !queue(frame.size())) {
        guard.unlock();
        const ChannelError full { ChannelError::Code::backlog, {} };
        close(full);
        return std::unexpected(full);
    }
    return dispatchWrite(guard, std::move(frame));
}

bool FrameChannelCore::queue(qsizetype bytes)
{
    const bool userHasRoom = !backlog || backlog->add(bytes);
    if (userHasRoom && queuedBytes + bytes <= FrameChannel::maxUnsentBytes) {
        queuedBytes += bytes;
        return true;
    }
    if (backlog)
        (void)backlog->add(-bytes);
    return false;
}

void FrameChannelCore::release(qsizetype bytes)
{
    std::lock_guard guard(lock);
    bytes = std::min(bytes, queuedBytes);
    queuedBytes -= bytes;
    if (backlog)
        (void)backlog->add(-bytes);
}

void FrameChannelCore::releaseAll()
{
    std::lock_guard guard(lock);
    if (backlog)
        (void)backlog->add(-queuedBytes);
    queuedBytes = 0;
}

std::expected<std::uint64_t, ChannelError> FrameChannelCore::enqueue(QJsonObject request, Deliver deliver)
{
    std::unique_lock guard(lock);
    if (closedReason)
        return std::unexpected(*closedReason);
    const std::uint64_t id = nextId;
    request.insert(idKey, static_cast<double>(id));
    auto frame = encodeFrame(request, frameLimit);
    if (!frame)
        return std::unexpected(ChannelError { ChannelError::Code::tooLarge, frame.error().description() });
    ++nextId;
    pending.emplace(id, std::move(deliver));
    // A failed dispatch (no link left) returns with the lock still held.
    if (auto written = dispatchWrite(guard, std::move(*frame)); !written) {
        pending.erase(id);
        return std::unexpected(written.error());
    }
    return id;
}

FrameChannelCore::Deliver FrameChannelCore::take(std::uint64_t id)
{
    std::lock_guard guard(lock);
    const auto found = pending.find(id);
    if (found == pending.end())
        return {};
    Deliver deliver = std::move(found->second);
    pending.erase(found);
    return deliver;
}

FrameChannelCore::Match FrameChannelCore::match(const QJsonObject& frame, Deliver& deliver)
{
    const std::optional<std::uint64_t> id = frameId(frame);
    if (!id)
        return Match::notAReply;
    std::lock_guard guard(lock);
    const auto found = pending.find(*id);
    if (found != pending.end()) {
        deliver = std::move(found->second);
        pending.erase(found);
        return Match::reply;
    }
    // Numbered by this end, but its waiter gave up: too late. Ids this end never gave out are the other
    // end's own (requests to a server).
    return *id >= 1 && *id < nextId ? Match::givenUp : Match::notAReply;
}

void FrameChannelCore::close(const ChannelError& reason)
{
    std::map<std::uint64_t, Deliver> failed;
    FrameChannelLink* direct = nullptr;
    {
        std::lock_guard guard(lock);
        if (closedReason)
            return;
        closedReason = reason;
        failed.swap(pending);
        if (link && QThread::currentThread() == ioThread)
            direct = link;
        else if (FrameChannelLink* target = link)
            QMetaObject::invokeMethod(
                target, [target] { target->teardown(); }, Qt::QueuedConnection);
    }
    changed.notify_all();
    for (auto& [id, deliver] : failed)
        deliver(std::unexpected(reason));
    if (direct)
        direct->teardown();
}

void FrameChannelCore::postToOwner(std::function<void()> job)
{
    std::lock_guard guard(lock);
    if (owner)
        QMetaObject::invokeMethod(owner, std::move(job), Qt::QueuedConnection);
}

// The link.

FrameChannelLink::FrameChannelLink(std::shared_ptr<FrameChannelCore> core, FrameChannel* channel)
    : m_core(std::move(core))
    , m_channel(channel)
    , m_socket(new QLocalSocket(this))
    , m_closingLimit(new QTimer(this))
    , m_reader(m_core->frameLimit)
{
    m_closingLimit->setSingleShot(true);
    m_closingLimit->setInterval(closingTimeLimit);
    connect(m_closingLimit, &QTimer::timeout, this, [this] {
        m_socket->abort();
        finish();
    });
    connect(m_socket, &QLocalSocket::connected, this, &FrameChannelLink::onConnected);
    connect(m_socket, &QLocalSocket::readyRead, this, &FrameChannelLink::readAvailable);
    connect(m_socket, &QLocalSocket::errorOccurred, this, &FrameChannelLink::onError);
    connect(m_socket, &QLocalSocket::stateChanged, this, &FrameChannelLink::onStateChanged);
}

FrameChannelLink::FrameChannelLink(std::shared_ptr<FrameChannelCore> core, FrameChannel* channel, int descriptor)
    : m_core(std::move(core))
    , m_channel(channel)
    , m_closingLimit(new QTimer(this))
    , m_reader(m_core->frameLimit)
    , m_serverDescriptor(descriptor)
    , m_readable(new QSocketNotifier(descriptor, QSocketNotifier::Read, this))
    , m_writable(new QSocketNotifier(descriptor, QSocketNotifier::Write, this))
    , m_connected(true)
{
    m_closingLimit->setSingleShot(true);
    m_closingLimit->setInterval(closingTimeLimit);
    connect(m_closingLimit, &QTimer::timeout, this, &FrameChannelLink::finish);
    m_writable->setEnabled(false);
    connect(m_readable, &QSocketNotifier::activated, this, &FrameChannelLink::readAvailable);
    connect(m_writable, &QSocketNotifier::activated, this, &FrameChannelLink::sendUnsent);
    m_frameTimeLimit = new QTimer(this);
    m_frameTimeLimit->setSingleShot(true);
    m_frameTimeLimit->setInterval(FrameChannel::defaultFrameTimeLimit);
    connect(m_frameTimeLimit, &QTimer::timeout, this, [this] {
        if (m_core->isClosed())
            return;
        m_core->close({ ChannelError::Code::timedOut, QStringLiteral("a frame was not completed in time") });
    });
}

// On the I/O thread: a client channel's link goes when its thread finishes, a server channel's with it.
FrameChannelLink::~FrameChannelLink()
{
    {
        std::lock_guard guard(m_core->lock);
        if (m_core->link == this)
            m_core->link = nullptr;
    }
    m_closingLimit->stop();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    dropUnsent();
    dropDescriptor();
    closeServerDescriptor();
    // Frames still on their way here are dropped with this link.
    m_core->releaseAll();
}

void FrameChannelLink::closeServerDescriptor()
{
    if (m_serverDescriptor < 0)
        return;
    m_readable->setEnabled(false);
    m_writable->setEnabled(false);
    ::close(m_serverDescriptor);
    m_serverDescriptor = -1;
}

void FrameChannelLink::keepDescriptor()
{
    const qintptr descriptor = m_socket->socketDescriptor();
    if (m_descriptor < 0 && descriptor >= 0)
        m_descriptor = ::fcntl(static_cast<int>(descriptor), F_DUPFD_CLOEXEC, 0);
}

void FrameChannelLink::dropDescriptor()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
}

void FrameChannelLink::connectTo(const QString& socketPath)
{
    if (!m_socket || m_tornDown || m_connected || m_socket->state() != QLocalSocket::UnconnectedState)
        return;
    m_socket->connectToServer(socketPath);
}

void FrameChannelLink::onConnected()
{
    m_connected = true;
    keepDescriptor();
}

void FrameChannelLink::onAdmitted()
{
    m_admitted = true;
    {
        std::lock_guard guard(m_core->lock);
        m_core->connected = true;
    }
    m_core->changed.notify_all();
    if (!m_outbox.isEmpty())
        write(std::exchange(m_outbox, {}));
}

void FrameChannelLink::write(const QByteArray& frame)
{
    if (m_tornDown) {
        if (!m_socket)
            m_core->release(frame.size());
        return;
    }
    if (!m_socket) {
        // What a peer that does not read leaves here is bounded where the frame was sent (FrameChannelCore::queue).
        m_unsent.push_back(frame);
        sendUnsent();
        return;
    }
    // Nothing leaves before the service has said the connection is admitted.
    if (!m_admitted) {
        m_outbox.append(frame);
        return;
    }
    m_socket->write(frame);
    // Out at once rather than at the next turn of the loop: a peer that is about to close reads it first.
    m_socket->flush();
}

void FrameChannelLink::readAvailable()
{
    if (m_tornDown)
        return;
    if (m_socket)
        absorb(m_socket->readAll());
    else
        serverReadable();
}

void FrameChannelLink::serverReadable()
{
    if (!m_turns) {
        (void)readTurn(std::numeric_limits<int>::max());
        return;
    }
    // Not woken again before its turn came.
    m_readable->setEnabled(false);
    m_turns->request(m_group, this, [this] {
        const bool more = readTurn(FrameChannel::framesPerTurn);
        if (!more && m_serverDescriptor >= 0 && !m_tornDown)
            m_readable->setEnabled(true);
        return more;
    });
}

bool FrameChannelLink::readTurn(int frames)
{
    int handled = 0;
    bool received = false;
    while (m_serverDescriptor >= 0 && !m_tornDown && !m_core->isClosed()) {
        const auto next = m_reader.next();
        if (!next) {
            m_core->close({ ChannelError::Code::brokenFrame, next.error().description() });
            break;
        }
        if (*next) {
            handleFrame(**next);
            if (++handled == frames) {
                watchFrameTime(true);
                return true;
            }
            continue;
        }
        // One read a turn: what it brought is all this turn handles.
        if (received || !receiveStamped())
            break;
        received = true;
    }
    watchFrameTime(handled > 0);
    return false;
}

bool FrameChannelLink::countUnread()
{
    if (!m_sharedBacklog || m_finished)
        return true;
    const qsizetype change = m_reader.pending() - m_countedUnread;
    m_countedUnread = m_reader.pending();
    return m_sharedBacklog->add(change);
}

void FrameChannelLink::watchFrameTime(bool frameEnded)
{
    (void)countUnread();
    if (m_core->isClosed() || m_reader.pending() == 0) {
        m_frameTimeLimit->stop();
        return;
    }
    if (frameEnded || !m_frameTimeLimit->isActive())
        m_frameTimeLimit->start();
}

bool FrameChannelLink::receiveStamped()
{
    char buffer[64 * 1024];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    while (m_serverDescriptor >= 0 && !m_tornDown) {
        iovec vector { buffer, sizeof buffer };
        msghdr message {};
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t count = ::recvmsg(m_serverDescriptor, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false;
        if (count <= 0) {
            m_core->close({ ChannelError::Code::peerClosed, count < 0 ? qt_error_string(errno) : QString() });
            return false;
        }
        // The kernel splits reads where the writer changes, so one stamp covers all the bytes read.
        FrameSender sender;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_CREDENTIALS
                && header->cmsg_len == CMSG_LEN(sizeof(ucred))) {
                ucred credentials {};
                std::memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
                sender = { credentials.pid, credentials.uid, credentials.gid };
            }
        }
        m_reader.append(QByteArray(buffer, static_cast<qsizetype>(count)), sender);
        // Half-sent frames on many connections would hold their user's bytes here without bound.
        if (!countUnread()) {
            m_core->close({ ChannelError::Code::backlog, QStringLiteral("it holds too much unfinished") });
            return false;
        }
        return true;
    }
    return false;
}

void FrameChannelLink::sendUnsent()
{
    while (m_serverDescriptor >= 0 && !m_unsent.empty()) {
        const QByteArray& first = m_unsent.front();
        const ssize_t count = ::send(m_serverDescriptor, first.constData() + m_unsentOffset,
            static_cast<size_t>(first.size() - m_unsentOffset), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_writable->setEnabled(true);
            return;
        }
        if (count < 0) {
            dropUnsent();
            m_socketFailed = true;
            m_core->close({ ChannelError::Code::peerClosed, qt_error_string(errno) });
            finish();
            return;
        }
        m_core->release(count);
        m_unsentOffset += count;
        if (m_unsentOffset == first.size()) {
            m_unsent.pop_front();
            m_unsentOffset = 0;
        }
    }
    if (m_writable)
        m_writable->setEnabled(false);
    if (m_tornDown)
        finish();
}

void FrameChannelLink::dropUnsent()
{
    qsizetype unsent = -m_unsentOffset;
    for (const QByteArray& frame : m_unsent)
        unsent += frame.size();
    m_unsent.clear();
    m_unsentOffset = 0;
    m_core->release(unsent);
    if (m_sharedBacklog) {
        (void)m_sharedBacklog->add(-m_countedUnread);
        m_countedUnread = 0;
    }
}

void FrameChannelLink::absorb(const QByteArray& bytes, const FrameSender& sender)
{
    m_absorbing = true;
    m_reader.append(bytes, sender);
    while (!m_core->isClosed()) {
        const auto next = m_reader.next();
        if (!next) {
            m_core->close({ ChannelError::Code::brokenFrame, next.error().description() });
            break;
        }
        if (!*next)
            break;
        handleFrame(**next);
    }
    m_absorbing = false;
}

void FrameChannelLink::handleFrame(const StampedFrame& stamped)
{
    const QJsonObject& frame = stamped.frame;
    if (const auto refusal = decodeRefusalFrame(frame)) {
        m_core->close({ ChannelError::Code::refused, *refusal });
        return;
    }
    if (m_socket && !m_admitted) {
        if (isAdmittedFrame(frame))
            onAdmitted();
        else
            m_core->close({ ChannelError::Code::brokenFrame, QStringLiteral("a frame before the service's verdict") });
        return;
    }
    FrameChannelCore::Deliver deliver;
    switch (m_core->match(frame, deliver)) {
    case FrameChannelCore::Match::reply:
        deliver(frame);
        return;
    case FrameChannelCore::Match::givenUp:
        return;
    case FrameChannelCore::Match::notAReply:
        break;
    }
    if (!m_core->ownerAlive())
        return;
    if (m_socket)
        emit m_channel->frameReceived(frame);
    else
        emit m_channel->requestReceived(frame, stamped.sender);
}

void FrameChannelLink::drainDescriptor()
{
    if (m_descriptor < 0)
        return;
    char buffer[4096];
    while (!m_core->isClosed()) {
        const ssize_t count = ::recv(m_descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count <= 0)
            return;
        absorb(QByteArray(buffer, static_cast<qsizetype>(count)));
    }
}

void FrameChannelLink::onError(QLocalSocket::LocalSocketError error)
{
    if (m_finished)
        return;
    m_socketFailed = true;
    if (!m_core->isClosed()) {
        if (m_connected && !m_absorbing) {
            absorb(m_socket->readAll());
            drainDescriptor();
        }
        m_core->close(m_connected ? ChannelError { ChannelError::Code::peerClosed, m_socket->errorString() }
                                  : connectFailure(error, m_socket->errorString()));
    }
    if (m_socket->state() == QLocalSocket::UnconnectedState)
        finish();
    else if (!m_closingLimit->isActive())
        m_closingLimit->start();
}

void FrameChannelLink::onStateChanged(QLocalSocket::LocalSocketState state)
{
    if (state != QLocalSocket::UnconnectedState || m_finished)
        return;
    if (!m_core->isClosed()) {
        if (!m_absorbing)
            absorb(m_socket->readAll());
        m_core->close({ ChannelError::Code::peerClosed, {} });
    }
    finish();
}

void FrameChannelLink::teardown()
{
    if (m_tornDown)
        return;
    m_tornDown = true;
    m_outbox.clear();
    if (!m_socket) {
        // What was sent goes out first (a refusal, say), within the time limit; nothing more is read. Replies a peer
        // left unread are dropped at once: they are what it was closed for.
        m_readable->setEnabled(false);
        if (m_unsent.empty() || m_core->reason().code == ChannelError::Code::backlog)
            finish();
        else
            m_closingLimit->start();
        return;
    }
    if (!m_socketFailed) {
        if (m_socket->state() == QLocalSocket::ConnectedState) {
            m_socket->flush();
            m_socket->disconnectFromServer();
        } else if (m_socket->state() != QLocalSocket::UnconnectedState) {
            m_socket->abort();
        }
    }
    if (m_socket->state() == QLocalSocket::UnconnectedState)
        finish();
    else if (!m_closingLimit->isActive())
        m_closingLimit->start();
}

void FrameChannelLink::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_closingLimit->stop();
    dropUnsent();
    dropDescriptor();
    closeServerDescriptor();
    const ChannelError reason = m_core->reason();
    if (m_core->ownerAlive())
        emit m_channel->closed(reason);
}

// The writer.

FrameWriter::FrameWriter(std::weak_ptr<FrameChannelCore> core)
    : m_core(std::move(core))
{
}

std::expected<void, ChannelError> FrameWriter::send(const QJsonObject& frame) const
{
    const auto core = m_core.lock();
    if (!core)
        return std::unexpected(ChannelError { ChannelError::Code::closedHere, {} });
    return core->send(frame);
}

std::expected<void, ChannelError> FrameWriter::sendFrame(QByteArray frame) const
{
    const auto core = m_core.lock();
    if (!core)
        return std::unexpected(ChannelError { ChannelError::Code::closedHere, {} });
    return core->sendFrame(std::move(frame));
}

void FrameWriter::close(const ChannelError& reason) const
{
    if (const auto core = m_core.lock())
        core->close(reason);
}

// The channel.

FrameChannel::FrameChannel(const QString& threadName, qsizetype frameLimit, QObject* parent)
    : QObject(parent)
{
    if (!QCoreApplication::instance()) {
        // A thread's event loop needs the application object; without it the channel is closed from the start.
        m_core = std::make_shared<FrameChannelCore>(frameLimit, nullptr);
        m_core->closedReason = ChannelError { ChannelError::Code::closedHere,
            QStringLiteral("a client channel needs a QCoreApplication") };
        return;
    }
    m_thread = sharedIOThread(threadName);
    m_core = std::make_shared<FrameChannelCore>(frameLimit, m_thread.get());
    m_link = new FrameChannelLink(m_core, this);
    m_core->link = m_link;
    m_core->owner = this;
    m_link->moveToThread(m_thread.get());
}

FrameChannel::FrameChannel(qintptr descriptor, qsizetype frameLimit, QObject* parent)
    : QObject(parent)
{
    m_core = std::make_shared<FrameChannelCore>(frameLimit, QThread::currentThread());
    m_core->connected = true;
    m_core->countsQueued = true;
    m_link = new FrameChannelLink(m_core, this, static_cast<int>(descriptor));
    m_core->link = m_link;
    m_core->owner = this;
    // Whatever the socket holds already is read on the next turn, once the owner has connected its handlers.
    QMetaObject::invokeMethod(m_link, &FrameChannelLink::readAvailable, Qt::QueuedConnection);
}

void FrameChannel::shareReadTurns(FrameReadTurns& turns, quint64 group)
{
    std::lock_guard guard(m_core->lock);
    if (m_core->link)
        m_core->link->shareReadTurns(&turns, group);
}

void FrameChannel::setFrameTimeLimit(std::chrono::milliseconds limit)
{
    std::lock_guard guard(m_core->lock);
    if (m_core->link && !m_thread)
        m_core->link->setFrameTimeLimit(limit);
}

void FrameChannel::shareBacklog(std::shared_ptr<SharedBacklog> backlog)
{
    std::lock_guard guard(m_core->lock);
    m_core->backlog = backlog;
    if (m_core->link)
        m_core->link->shareBacklog(std::move(backlog));
}

FrameChannel::~FrameChannel()
{
    {
        std::lock_guard guard(m_core->lock);
        m_core->owner = nullptr;
    }
    m_core->close({ ChannelError::Code::closedHere, {} });
    if (m_thread) {
        Q_ASSERT(QThread::currentThread() != m_thread.get());
        // The link is destroyed on the I/O thread, after the teardown just posted to it. That thread never blocks,
        // so this is at once; should it not be, the link is left behind rather than waited for.
        auto destroyed = std::make_shared<std::promise<void>>();
        std::future<void> done = destroyed->get_future();
        QMetaObject::invokeMethod(
            m_link,
            [link = m_link, destroyed] {
                delete link;
                destroyed->set_value();
            },
            Qt::QueuedConnection);
        if (done.wait_for(closingTimeLimit) != std::future_status::ready) {
            qCritical().noquote() << "FrameChannel: the thread" << m_thread->objectName() << "did not end a link";
            // Kept running for the link still on it: never quit and waited for while it may hang.
            static_cast<void>(new std::shared_ptr<QThread>(std::move(m_thread)));
        }
    } else {
        delete m_link;
    }
}

void FrameChannel::connectToServer(const QString& socketPath)
{
    std::lock_guard guard(m_core->lock);
    if (FrameChannelLink* link = m_core->link; link && m_thread)
        QMetaObject::invokeMethod(
            link, [link, socketPath] { link->connectTo(socketPath); }, Qt::QueuedConnection);
}

std::expected<void, ChannelError> FrameChannel::waitForConnected(std::chrono::milliseconds timeLimit)
{
    if (QThread::currentThread() == m_core->ioThread)
        return std::unexpected(
            ChannelError { ChannelError::Code::closedHere, QStringLiteral("a wait would block the channel's thread") });
    {
        std::unique_lock guard(m_core->lock);
        m_core->changed.wait_for(
            guard, timeLimit, [this] { return m_core->connected || m_core->closedReason.has_value(); });
        if (m_core->closedReason)
            return std::unexpected(*m_core->closedReason);
        if (m_core->connected)
            return {};
    }
    const ChannelError timedOut { ChannelError::Code::timedOut, {} };
    close(timedOut);
    return std::unexpected(m_core->reason());
}

FrameChannel::Reply FrameChannel::call(QJsonObject request, std::chrono::milliseconds timeLimit)
{
    if (QThread::currentThread() == m_core->ioThread)
        return std::unexpected(
            ChannelError { ChannelError::Code::closedHere, QStringLiteral("a call would block the channel's thread") });
    struct Slot
    {
        std::mutex lock;
        std::condition_variable filled;
        std::optional<Reply> reply;
    };
    const auto slot = std::make_shared<Slot>();
    const auto id = m_core->enqueue(std::move(request), [slot](const Reply& reply) {
        {
            std::lock_guard guard(slot->lock);
            slot->reply = reply;
        }
        slot->filled.notify_all();
    });
    if (!id)
        return std::unexpected(id.error());
    std::unique_lock guard(slot->lock);
    if (slot->filled.wait_for(guard, timeLimit, [&] { return slot->reply.has_value(); }))
        return *slot->reply;
    guard.unlock();
    // Given up: forgotten at once, so a late reply finds no one.
    if (m_core->take(*id))
        return std::unexpected(ChannelError { ChannelError::Code::timedOut, {} });
    // The reply was being handed over just now; it is there within moments.
    guard.lock();
    slot->filled.wait_for(guard, timeLimit, [&] { return slot->reply.has_value(); });
    return slot->reply.value_or(std::unexpected(ChannelError { ChannelError::Code::timedOut, {} }));
}

void FrameChannel::request(
    QJsonObject request, std::chrono::milliseconds timeLimit, std::function<void(const Reply&)> onReply)
{
    Q_ASSERT(QThread::currentThread() == thread());
    const std::weak_ptr<FrameChannelCore> weakCore = m_core;
    FrameChannelCore::Deliver deliver = [weakCore, onReply = std::move(onReply)](const Reply& reply) {
        if (const auto core = weakCore.lock())
            core->postToOwner([onReply, reply] { onReply(reply); });
    };
    const auto id = m_core->enqueue(std::move(request), deliver);
    if (!id) {
        deliver(std::unexpected(id.error()));
        return;
    }
    QTimer::singleShot(timeLimit, this, [weakCore, id = *id] {
        const auto core = weakCore.lock();
        if (!core)
            return;
        if (const auto waiter = core->take(id))
            waiter(std::unexpected(ChannelError { ChannelError::Code::timedOut, {} }));
    });
}

std::expected<void, ChannelError> FrameChannel::send(const QJsonObject& frame)
{
    return m_core->send(frame);
}

FrameWriter FrameChannel::writer() const
{
    return FrameWriter(m_core);
}

void FrameChannel::close(const ChannelError& reason)
{
    m_core->close(reason);
}

bool FrameChannel::isOpen() const
{
    return !m_core->isClosed();
}

std::size_t FrameChannel::pendingRequests() const
{
    std::lock_guard guard(m_core->lock);
    return m_core->pending.size();
}

} // namespace zarvo
