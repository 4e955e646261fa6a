#include "ZarvoClient/Backend/Transfer/DirectTransfer.h"
#include "ZarvoClient/Backend/Transfer/DirectTransferLoops.h"
#include "ZarvoClient/Backend/Transfer/IncomingFile.h"
#include "ZarvoClient/Backend/Transfer/PartFile.h"
#include "ZarvoClient/Backend/Transfer/PeerSockets.h"
#include "ZarvoClient/Backend/Transfer/ZmqFrames.h"
#include "ZarvoFoundation/Files.h"

#include <zmq_addon.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
// How long closing waits for answers still on their way out: the last one ("received" or why not) is the only
// word the sender gets, and a sender that never hears it reports a time-out for a file that landed.
constexpr int closingLingerMs = 2000;
// A large file that will pass the kernel's background writeback threshold is written at most this much per call:
// once writeback runs, larger aligned writes into the page cache's large folios cost several times the processor
// time per byte (a 4 GiB file written in 256 KiB pieces took 3 to 5 times as long on one machine, a fifth more
// processor time on another). Any other file is written a chunk per call: about 5 % faster at 64 MiB, and a sixth
// less processor time at 1 GiB while writeback has not started.
constexpr size_t writePieceBytes = 64 * 1024;

Error socketError(const QString& text)
{
    return { Error::Code::socket, text };
}

QJsonObject errorAnswer(const QString& error)
{
    return { { QStringLiteral("status"), QStringLiteral("error") }, { QStringLiteral("error"), error } };
}

void replyIgnoringFailure(ReceiverSocket& socket, const QByteArray& identity, const QJsonObject& answer)
{
    try {
        socket.reply(identity, answer);
    } catch (const zmq::error_t&) {
    }
}

bool isCommand(const std::optional<QJsonObject>& object, const char* command)
{
    return object && object->value(QLatin1String("command")) == QLatin1String(command);
}

// The dirty file data at which the kernel starts writing back: vm.dirty_background_bytes when set, else
// vm.dirty_background_ratio of the free memory (the kernel counts reclaimable cache as well, so this errs low and
// a file near it is written in pieces). 0 when the settings cannot be read.
qint64 backgroundWritebackBytes()
{
    const auto setting = [](const char* name) {
        return Files::readBytes(QStringLiteral("/proc/sys/vm/") + QLatin1String(name), 32)
            .value_or(QByteArray())
            .trimmed()
            .toLongLong();
    };
    if (const qint64 bytes = setting("dirty_background_bytes"); bytes > 0)
        return bytes;
    return setting("dirty_background_ratio") * qint64(::sysconf(_SC_AVPHYS_PAGES)) / 100
        * qint64(::sysconf(_SC_PAGESIZE));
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

struct Metadata
{
    QByteArray identity;
    QJsonObject object;
};

std::expected<Metadata, Error> awaitMetadata(ReceiverSocket& socket, const QByteArray& senderAddress,
    const std::function<bool()>& isCancelled, std::chrono::milliseconds wait)
{
    const auto deadline = Clock::now() + wait;
    if (isCancelled())
        return std::unexpected(Error { Error::Code::cancelled, {} });
    std::vector<zmq::message_t> frames;
    for (;;) {
        if (Clock::now() > deadline)
            return std::unexpected(Error { Error::Code::timedOut, {} });
        socket.receive(frames);
        if (frames.size() == 2 && socket.comesFrom(frames[0], senderAddress)) {
            std::optional<QJsonObject> metadata = ZmqFrames::object(frames[1]);
            if (isCommand(metadata, "file_metadata"))
                return Metadata { ZmqFrames::bytes(frames[0]), *metadata };
        }
        if (isCancelled())
            return std::unexpected(Error { Error::Code::cancelled, {} });
    }
}

// The receiver's error, after telling the sender why when there is an answer for it.
Error refuse(ReceiverSocket& socket, const QByteArray& sender, const IncomingFile::Failure& failure)
{
    if (failure.answer)
        replyIgnoringFailure(socket, sender, *failure.answer);
    return failure.error;
}

} // namespace

std::expected<QString, Error> receiveFile(ReceiverSocket& socket, const QString& destination, qint64 expectedSize,
    const QString& senderAddress, const std::function<bool()>& isCancelled, const Progress& onProgress,
    const Timings& timings)
{
    const QByteArray senderAddressBytes = senderAddress.toUtf8();
    const auto metadata = awaitMetadata(socket, senderAddressBytes, isCancelled, timings.metadataArrival);
    if (!metadata)
        return std::unexpected(metadata.error());
    const QByteArray& sender = metadata->identity;
    auto incoming = IncomingFile::accept(metadata->object, expectedSize);
    if (!incoming)
        return std::unexpected(refuse(socket, sender, incoming.error()));
    const qint64 declared = incoming->declared();
    // Answered first: the sender waits for it, the log does not.
    socket.reply(sender, { { QStringLiteral("status"), QStringLiteral("ok") } });
    record(QStringLiteral("recv: metadata ") + ZmqFrames::jsonText(metadata->object) + QStringLiteral(" — accepted"));

    auto part = PartFile::create(destination);
    if (!part)
        return std::unexpected(part.error());
    // The blocks are reserved, the size left to the writes: a disk too small fails now, not near the end.
    if (declared != 0 && ::fallocate(part->descriptor(), FALLOC_FL_KEEP_SIZE, 0, declared) != 0 && errno == ENOSPC)
        return std::unexpected(Error::notStored(errno));

    auto lastActivity = Clock::now();
    std::optional<Clock::time_point> lastAck; // none yet
    if (isCancelled())
        return std::unexpected(Error { Error::Code::cancelled, {} });

    const size_t pieceBytes = declared >= largeFileBytes && declared >= backgroundWritebackBytes()
        ? writePieceBytes
        : size_t(largestFrameBytes);
    ProgressPace progress(onProgress);
    std::vector<zmq::message_t> frames;
    for (;;) {
        if (Clock::now() - lastActivity > timings.idle)
            return std::unexpected(Error { Error::Code::timedOut, {} });
        socket.receive(frames);
        // Only the connection that sent the accepted metadata, from the consented address, may add to the file.
        if (frames.size() >= 2 && ZmqFrames::view(frames[0]) == sender
            && socket.comesFrom(frames[0], senderAddressBytes)) {
            lastActivity = Clock::now();
            if (frames.size() <= 3) {
                const bool hasData = frames.size() == 3;
                const auto step = incoming->take(
                    ZmqFrames::view(frames[1]), hasData ? std::optional(qint64(frames[2].size())) : std::nullopt);
                if (!step)
                    return std::unexpected(refuse(socket, sender, step.error()));
                if (const auto* chunk = std::get_if<IncomingFile::Chunk>(&*step)) {
                    int error = 0;
                    if (!writeAt(part->descriptor(), frames[2], chunk->offset, pieceBytes, error))
                        return std::unexpected(Error::notStored(error));
                    // A sender that repeats chunks counts past the size; the screen shows no more than all of it.
                    progress(std::min(incoming->received(), declared), declared);
                } else {
                    record(QStringLiteral("recv: file_end %1, have %2/%3")
                               .arg(ZmqFrames::jsonText(std::get<IncomingFile::End>(*step).header))
                               .arg(incoming->received())
                               .arg(declared));
                }
            }
        }

        if (const auto outcome = incoming->outcome()) {
            if (!*outcome)
                return std::unexpected(refuse(socket, sender, outcome->error()));
            // Confirmed only once the file is in place, so the sender never hears "received" for a lost file.
            const auto landed = part->land(destination);
            if (!landed) {
                replyIgnoringFailure(socket, sender,
                    errorAnswer(QStringLiteral("The file could not be stored: ") + landed.error().detail));
                return std::unexpected(landed.error());
            }
            socket.reply(sender, { { QStringLiteral("status"), QStringLiteral("received") } });
            record(QStringLiteral("recv: confirmed %1 bytes").arg(declared));
            return *landed;
        }

        if (!lastAck || Clock::now() - *lastAck >= timings.acknowledgement) {
            replyIgnoringFailure(socket, sender,
                { { QStringLiteral("command"), QStringLiteral("progress_ack") },
                    { QStringLiteral("received"), incoming->received() } });
            lastAck = Clock::now();
        }
        if (isCancelled())
            return std::unexpected(Error { Error::Code::cancelled, {} });
    }
}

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
        socket.set(zmq::sockopt::maxmsgsize, std::int64_t(largestFrameBytes));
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
        ZmqReceiverSocket receiver(socket);
        return receiveFile(receiver, destination, expectedSize, senderAddress, isCancelled, onProgress, timings);
    } catch (const zmq::error_t& error) {
        return std::unexpected(socketError(QString::fromUtf8(error.what())));
    }
}

} // namespace zarvo::DirectTransfer
