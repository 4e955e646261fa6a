#include "ZarvoClient/Backend/HelperClient/HelperConnection.h"

#include "ZarvoFoundation/FrameCodec.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace zarvo {

namespace {

QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Bounds a write to a helper that stopped reading.
constexpr timeval sendTimeLimit { 5, 0 };

} // namespace

struct HelperConnection::Shared
{
    int descriptor = -1;
    std::function<void()> onClosed;
    std::atomic<bool> abandoned = false;

    std::mutex lock; // guards the fields below
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, std::shared_ptr<PendingHelperCall>> pending;
    std::optional<QString> closedReason;

    // Held for each whole frame written, and while the reader closes the socket: no write can reach a
    // descriptor number that was closed and given to another file meanwhile.
    std::mutex writeLock;

    void failAll(const QString& reason)
    {
        std::map<std::uint64_t, std::shared_ptr<PendingHelperCall>> failed;
        {
            std::lock_guard guard(lock);
            closedReason = reason;
            failed.swap(pending);
        }
        for (auto& [id, call] : failed)
            call->complete(std::unexpected(reason));
    }

    void readUntilClosed()
    {
        FrameReader reader;
        QString reason = QStringLiteral("The connection to the helper was interrupted");
        char buffer[4096];
        while (true) {
            const ssize_t count = recv(descriptor, buffer, sizeof buffer, 0);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                reason = systemErrorText(errno);
            if (count <= 0)
                break;
            reader.append(QByteArray(buffer, static_cast<qsizetype>(count)));
            if (!deliverFrames(reader, reason))
                break;
        }
        failAll(reason);
        if (!abandoned)
            onClosed();
        std::lock_guard guard(writeLock);
        ::close(descriptor);
        descriptor = -1;
    }

    // False when the stream ends here: a broken frame, or the helper's refusal of this client.
    bool deliverFrames(FrameReader& reader, QString& reason)
    {
        while (true) {
            const auto frame = reader.next();
            if (!frame) {
                reason = QStringLiteral("The helper sent a malformed frame: ") + description(frame.error());
                return false;
            }
            if (!*frame)
                return true;
            if (const auto refusal = decodeHelperRefusal(**frame)) {
                reason = *refusal;
                return false;
            }
            const auto reply = decodeHelperReply(**frame);
            if (!reply) {
                reason = QStringLiteral("The helper sent a malformed frame");
                return false;
            }
            std::shared_ptr<PendingHelperCall> call;
            {
                std::lock_guard guard(lock);
                const auto found = pending.find(reply->first);
                if (found == pending.end())
                    continue;
                call = found->second;
                pending.erase(found);
            }
            call->complete(reply->second);
        }
    }
};

void PendingHelperCall::complete(HelperOutcome outcome)
{
    {
        std::lock_guard guard(m_lock);
        if (m_outcome)
            return;
        m_outcome = std::move(outcome);
    }
    m_changed.notify_all();
}

std::optional<HelperOutcome> PendingHelperCall::waitFor(std::chrono::milliseconds timeLimit)
{
    std::unique_lock guard(m_lock);
    m_changed.wait_for(guard, timeLimit, [this] { return m_outcome.has_value(); });
    return m_outcome;
}

HelperConnection::HelperConnection(std::shared_ptr<Shared> shared)
    : m_shared(std::move(shared))
{
}

std::expected<std::shared_ptr<HelperConnection>, QString> HelperConnection::open(
    const QString& socketPath, std::function<void()> onClosed)
{
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || static_cast<size_t>(path.size()) >= sizeof address.sun_path)
        return std::unexpected(QStringLiteral("No such socket: the helper's socket path is unusable"));
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));

    const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return std::unexpected(systemErrorText(errno));
    setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &sendTimeLimit, sizeof sendTimeLimit);
    if (connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(descriptor);
        return std::unexpected(systemErrorText(error));
    }
    auto shared = std::make_shared<Shared>();
    shared->descriptor = descriptor;
    shared->onClosed = std::move(onClosed);
    // The reader keeps the shared state alive and closes the socket when it ends.
    std::thread([shared] { shared->readUntilClosed(); }).detach();
    return std::shared_ptr<HelperConnection>(new HelperConnection(std::move(shared)));
}

HelperConnection::~HelperConnection()
{
    m_shared->abandoned = true;
    std::lock_guard guard(m_shared->writeLock);
    if (m_shared->descriptor >= 0)
        shutdown(m_shared->descriptor, SHUT_RDWR);
}

std::shared_ptr<PendingHelperCall> HelperConnection::send(HelperMethod method, const QJsonObject& arguments)
{
    auto call = std::make_shared<PendingHelperCall>();
    std::lock_guard writeGuard(m_shared->writeLock);
    std::uint64_t id = 0;
    {
        std::lock_guard guard(m_shared->lock);
        if (m_shared->closedReason) {
            call->complete(std::unexpected(*m_shared->closedReason));
            return call;
        }
        id = m_shared->nextId++;
        m_shared->pending.emplace(id, call);
    }
    const auto frame = encodeFrame(encodeHelperRequest(id, method, arguments));
    if (!frame) {
        {
            std::lock_guard guard(m_shared->lock);
            m_shared->pending.erase(id);
        }
        call->complete(std::unexpected(description(frame.error())));
        return call;
    }
    qsizetype written = 0;
    while (written < frame->size()) {
        const ssize_t count = ::send(m_shared->descriptor, frame->constData() + written,
            static_cast<size_t>(frame->size() - written), MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            // A helper that hung up may have said why first; the reader delivers that to every waiting call.
            // Any other failure leaves a half-written frame, so the connection ends here.
            if (errno != EPIPE && errno != ECONNRESET)
                shutdown(m_shared->descriptor, SHUT_RDWR);
            break;
        }
        written += count;
    }
    return call;
}

} // namespace zarvo
