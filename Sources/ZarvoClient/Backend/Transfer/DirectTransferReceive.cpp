#include "ZarvoClient/Backend/Transfer/DirectTransfer.h"
#include "ZarvoClient/Backend/Transfer/PartFile.h"
#include "ZarvoClient/Backend/Transfer/ZmqFrames.h"

#include <zmq_addon.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <unistd.h>

namespace zarvo::DirectTransfer {

namespace {

using Clock = std::chrono::steady_clock;
using Error = TransferError;

// Messages ZeroMQ reads ahead of the writes. Each holds a chunk in memory of its own, first touched when it
// arrives; the socket's buffers absorb the rest, so a few keep the writes busy with less fresh memory.
constexpr int receiveHighWaterMark = 4;
// A file this large is likely written while writeback runs, which slows the writes; it is received differently.
constexpr qint64 largeFileBytes = 256 * 1024 * 1024;
// For a large file more: once writeback slows the writes, ZeroMQ's thread then takes eight chunks per wake-up
// instead of two (about a tenth less processor time at 4 GiB); the 3 MiB more is nothing beside such a file.
constexpr int largeFileReceiveHighWaterMark = 16;
// A chunk, or a header with room to spare.
constexpr std::int64_t largestFrameBytes = chunkBytes + 64 * 1024;
constexpr auto ackInterval = std::chrono::milliseconds(200);
// How long closing waits for answers still on their way out: the last one ("received" or why not) is the only
// word the sender gets, and a sender that never hears it reports a time-out for a file that landed.
constexpr int closingLingerMs = 2000;
// A large file is written at most this much per call: once writeback runs, larger aligned writes into the page
// cache's large folios cost several times the processor time per byte (a 4 GiB file written in 256 KiB pieces
// took 3 to 5 times as long). A smaller file is written a chunk per call, about 5 % faster at 64 MiB.
constexpr size_t writePieceBytes = 64 * 1024;

Error socketError(const QString& text)
{
    return { Error::Code::socket, text };
}

QJsonObject errorAnswer(const QString& error)
{
    return { { QStringLiteral("status"), QStringLiteral("error") }, { QStringLiteral("error"), error } };
}

void replyIgnoringFailure(zmq::socket_t& socket, const QByteArray& identity, const QJsonObject& answer)
{
    try {
        ZmqFrames::reply(socket, identity, answer);
    } catch (const zmq::error_t&) {
    }
}

bool isCommand(const std::optional<QJsonObject>& object, const char* command)
{
    return object && object->value(QLatin1String("command")) == QLatin1String(command);
}

bool writeAt(int descriptor, const zmq::message_t& data, qint64 offset, size_t pieceBytes, int& error)
{
    // Straight from the message ZeroMQ received the chunk into, on the thread that took it.
    const char* bytes = data.data<char>();
    size_t left = data.size();
    while (left > 0) {
        const ssize_t written = ::pwrite(descriptor, bytes, std::min(left, pieceBytes), offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        bytes += written;
        left -= size_t(written);
        offset += written;
    }
    return true;
}

// The parts of the file the chunks have written, as merged ranges: a chunk that lands on bytes an earlier one
// wrote leaves a hole somewhere else whenever the count of bytes still matches the declared size.
class WrittenRanges final
{
public:
    // A sender writes in order, so its chunks make one range; a peer that scatters tiny chunks must not make the
    // receiver keep a record per chunk.
    static constexpr size_t maximumRanges = 65536;

    // Records [offset, end); false when that meets bytes already written.
    bool add(qint64 offset, qint64 end)
    {
        if (offset == end)
            return true;
        bool clear = true;
        auto next = m_ranges.upper_bound(offset);
        auto merged = next;
        if (next != m_ranges.begin() && std::prev(next)->second >= offset) {
            merged = std::prev(next);
            clear = merged->second == offset;
            merged->second = std::max(merged->second, end);
        } else {
            merged = m_ranges.emplace_hint(next, offset, end);
        }
        // The ranges it reaches are folded into it.
        while (next != m_ranges.end() && next->first <= merged->second) {
            if (next->first < end)
                clear = false;
            merged->second = std::max(merged->second, next->second);
            next = m_ranges.erase(next);
        }
        return clear;
    }

    size_t count() const { return m_ranges.size(); }

    qint64 bytes() const
    {
        qint64 total = 0;
        for (const auto& [start, end] : m_ranges)
            total += end - start;
        return total;
    }

private:
    std::map<qint64, qint64> m_ranges; // start → end
};

struct Metadata
{
    QByteArray identity;
    QJsonObject object;
};

std::expected<Metadata, Error> awaitMetadata(zmq::socket_t& socket, const QString& senderAddress,
    const std::function<bool()>& isCancelled, std::chrono::milliseconds wait)
{
    const auto deadline = Clock::now() + wait;
    if (isCancelled())
        return std::unexpected(Error { Error::Code::cancelled, {} });
    for (;;) {
        if (Clock::now() > deadline)
            return std::unexpected(Error { Error::Code::timedOut, {} });
        const std::vector<zmq::message_t> frames = ZmqFrames::receive(socket);
        if (frames.size() == 2 && ZmqFrames::peerAddress(frames[0]) == senderAddress) {
            std::optional<QJsonObject> metadata = ZmqFrames::object(frames[1]);
            if (isCommand(metadata, "file_metadata"))
                return Metadata { ZmqFrames::bytes(frames[0]), *metadata };
        }
        if (isCancelled())
            return std::unexpected(Error { Error::Code::cancelled, {} });
    }
}

struct PendingEnd
{
    qint64 size = 0;
};

std::expected<QString, Error> receiveFile(zmq::socket_t& socket, const QString& destination, qint64 expectedSize,
    const QString& senderAddress, const std::function<bool()>& isCancelled, const Progress& onProgress,
    const Timings& timings)
{
    const auto metadata = awaitMetadata(socket, senderAddress, isCancelled, timings.metadataArrival);
    if (!metadata)
        return std::unexpected(metadata.error());
    const QByteArray& sender = metadata->identity;
    const qint64 declared = metadata->object.value(QLatin1String("size")).toInteger(0);
    if (declared < 0) {
        replyIgnoringFailure(socket, sender, errorAnswer(QStringLiteral("Invalid size")));
        return std::unexpected(socketError(QStringLiteral("negative declared size")));
    }
    if (expectedSize != 0 && declared != expectedSize) {
        replyIgnoringFailure(socket, sender,
            errorAnswer(QStringLiteral("Size does not match the request: %1 vs %2").arg(declared).arg(expectedSize)));
        return std::unexpected(
            socketError(QStringLiteral("declared %1 bytes, the request said %2").arg(declared).arg(expectedSize)));
    }
    // Answered first: the sender waits for it, the log does not.
    ZmqFrames::reply(socket, sender, { { QStringLiteral("status"), QStringLiteral("ok") } });
    record(QStringLiteral("recv: metadata ") + ZmqFrames::jsonText(metadata->object) + QStringLiteral(" — accepted"));

    auto part = PartFile::create(destination);
    if (!part)
        return std::unexpected(part.error());
    // The blocks are reserved, the size left to the writes: a disk too small fails now, not near the end.
    if (declared != 0 && ::fallocate(part->descriptor(), FALLOC_FL_KEEP_SIZE, 0, declared) != 0 && errno == ENOSPC)
        return std::unexpected(Error::notStored(errno));

    qint64 received = 0;
    WrittenRanges written;
    bool overlapped = false;
    std::optional<PendingEnd> pendingEnd;
    auto lastActivity = Clock::now();
    std::optional<Clock::time_point> lastAck; // none yet
    if (isCancelled())
        return std::unexpected(Error { Error::Code::cancelled, {} });

    const QByteArray senderAddressBytes = senderAddress.toUtf8();
    const size_t pieceBytes = declared >= largeFileBytes ? writePieceBytes : size_t(largestFrameBytes);
    ProgressPace progress(onProgress);
    std::vector<zmq::message_t> frames;
    for (;;) {
        if (Clock::now() - lastActivity > timings.idle)
            return std::unexpected(Error { Error::Code::timedOut, {} });
        ZmqFrames::receive(socket, frames);
        // Only the connection that sent the accepted metadata, from the consented address, may add to the file.
        if (frames.size() >= 2 && ZmqFrames::view(frames[0]) == sender
            && ZmqFrames::comesFrom(frames[0], senderAddressBytes)) {
            lastActivity = Clock::now();
            const std::optional<QJsonObject> header = ZmqFrames::object(frames[1]);
            if (frames.size() == 2) {
                if (!isCommand(header, "file_end"))
                    return std::unexpected(socketError(QStringLiteral("unexpected control frame")));
                record(QStringLiteral("recv: file_end %1, have %2/%3")
                           .arg(ZmqFrames::jsonText(*header))
                           .arg(received)
                           .arg(declared));
                pendingEnd = PendingEnd { header->value(QLatin1String("size")).toInteger(0) };
            } else if (frames.size() == 3) {
                const qint64 offset = header ? header->value(QLatin1String("offset")).toInteger(-1) : -1;
                if (!isCommand(header, "file_chunk") || offset < 0)
                    return std::unexpected(socketError(QStringLiteral("malformed chunk")));
                const zmq::message_t& data = frames[2];
                // Subtracted, not added: a peer's offset near the largest integer must not wrap past the check.
                if (qint64(data.size()) > declared - offset)
                    return std::unexpected(socketError(
                        QStringLiteral("chunk at %1 runs past the declared %2 bytes").arg(offset).arg(declared)));
                int error = 0;
                if (!writeAt(part->descriptor(), data, offset, pieceBytes, error))
                    return std::unexpected(Error::notStored(error));
                received += qint64(data.size());
                overlapped = !written.add(offset, offset + qint64(data.size())) || overlapped;
                if (written.count() > WrittenRanges::maximumRanges)
                    return std::unexpected(socketError(
                        QStringLiteral("chunks scattered over more than %1 places").arg(WrittenRanges::maximumRanges)));
                progress(received, declared);
            }
        }

        if (pendingEnd && received >= declared) {
            if (received != declared || pendingEnd->size != received) {
                const QString mismatch = QStringLiteral("got %1, expected %2").arg(received).arg(declared);
                replyIgnoringFailure(socket, sender, errorAnswer(QStringLiteral("Size mismatch: ") + mismatch));
                return std::unexpected(socketError(QStringLiteral("size mismatch: ") + mismatch));
            }
            // The count matches, but bytes written twice mean others never came.
            if (overlapped) {
                const QString hole
                    = QStringLiteral("chunks overlapped, %1 of %2 bytes arrived").arg(written.bytes()).arg(declared);
                replyIgnoringFailure(socket, sender, errorAnswer(QStringLiteral("Size mismatch: ") + hole));
                return std::unexpected(socketError(QStringLiteral("size mismatch: ") + hole));
            }
            // Confirmed only once the file is in place, so the sender never hears "received" for a lost file.
            const auto landed = part->land(destination);
            if (!landed) {
                replyIgnoringFailure(socket, sender,
                    errorAnswer(QStringLiteral("The file could not be stored: ") + landed.error().detail));
                return std::unexpected(landed.error());
            }
            ZmqFrames::reply(socket, sender, { { QStringLiteral("status"), QStringLiteral("received") } });
            record(QStringLiteral("recv: confirmed %1 bytes").arg(declared));
            return *landed;
        }

        if (!lastAck || Clock::now() - *lastAck >= ackInterval) {
            replyIgnoringFailure(socket, sender,
                { { QStringLiteral("command"), QStringLiteral("progress_ack") },
                    { QStringLiteral("received"), received } });
            lastAck = Clock::now();
        }
        if (isCancelled())
            return std::unexpected(Error { Error::Code::cancelled, {} });
    }
}

} // namespace

std::expected<QString, TransferError> receive(const QString& bindAddress, const QString& destination, quint16 port,
    qint64 expectedSize, const QString& senderAddress, const std::function<bool()>& isCancelled,
    const std::function<void()>& onBound, const Progress& onProgress, const Timings& timings)
{
    keepChunkMemory();
    try {
        zmq::context_t context;
        zmq::socket_t socket(context, zmq::socket_type::router);
        socket.set(zmq::sockopt::linger, closingLingerMs);
        socket.set(zmq::sockopt::rcvtimeo, ZmqFrames::receiveTimeoutMs);
        socket.set(zmq::sockopt::rcvhwm,
            expectedSize >= largeFileBytes ? largeFileReceiveHighWaterMark : receiveHighWaterMark);
        // No frame of the conversation is larger than a chunk; a peer that sends one is disconnected unread.
        socket.set(zmq::sockopt::maxmsgsize, largestFrameBytes);
        // A connection from any address but the consented sender's is closed as it is accepted, before
        // anything it sends is read.
        const QByteArray allowed = senderAddress.toUtf8();
        if (zmq_setsockopt(socket.handle(), ZMQ_TCP_ACCEPT_FILTER, allowed.constData(), size_t(allowed.size())) != 0)
            return std::unexpected(socketError(QStringLiteral("cannot limit the transfer to ") + senderAddress));
        const QString endpoint = bindAddress + QLatin1Char(':') + QString::number(port);
        try {
            socket.bind(("tcp://" + endpoint).toStdString());
        } catch (const zmq::error_t& error) {
            return std::unexpected(socketError(QStringLiteral("could not bind ") + endpoint + QStringLiteral(" — ")
                + QString::fromUtf8(error.what())));
        }
        if (onBound)
            onBound();
        return receiveFile(socket, destination, expectedSize, senderAddress, isCancelled, onProgress, timings);
    } catch (const zmq::error_t& error) {
        return std::unexpected(socketError(QString::fromUtf8(error.what())));
    }
}

} // namespace zarvo::DirectTransfer
