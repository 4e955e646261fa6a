/*
 * Sends one file as a conversation: metadata, the receiver's consent, the chunks, then "file_end"
 * until a final answer comes. send() opens the file and owns the buffers and the socket, while
 * sendFile() runs the conversation over them. Chunks go out without waiting for acknowledgements;
 * the receiver's answers are looked at in between and collected in one ReceiverAnswers, which
 * feeds the progress and the choice of the last error. ZeroMQ exceptions not handled on the way
 * end up in send() as socket errors.
 */
#include "ZarvoClient/Backend/Transfer/DirectTransfer.h"
#include "ZarvoClient/Backend/Transfer/DirectTransferLoops.h"
#include "ZarvoClient/Backend/Transfer/PeerSockets.h"
#include "ZarvoClient/Backend/Transfer/ReceiverAnswers.h"
#include "ZarvoClient/Backend/Transfer/SendChunkBuffers.h"
#include "ZarvoClient/Backend/Transfer/ZmqFrames.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvo::DirectTransfer {

namespace {

using Clock = std::chrono::steady_clock;
using Error = TransferError;

// Limits both a blocked socket send and the wait for a free buffer in takeBuffer().
constexpr int sendTimeoutMs = 30000;
// Counted in messages: eight full chunks are about 2 MiB queued in the socket.
constexpr int sendHighWaterMark = 8;

// Closes the file on every way out of send(), and tolerates the -1 of a failed open. Not copyable,
// as a second owner would close the same number again, by then perhaps another file's.
class Descriptor final
{
public:
    explicit Descriptor(int descriptor)
        : m_descriptor(descriptor)
    {
    }
    ~Descriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

// The first answer that is not a progress acknowledgement. Until it arrives, whileWaiting() is called between
// looks for it for as long as it returns true.
std::expected<QJsonObject, Error> awaitReply(SenderSocket& socket, std::chrono::milliseconds wait,
    const TransferCancellation& cancellation, const std::function<bool()>& whileWaiting = {})
{
    // Fixed at the start: progress acknowledgements do not extend the wait.
    const auto deadline = Clock::now() + wait;
    bool working = bool(whileWaiting);
    while (Clock::now() < deadline) {
        if (cancellation.isCancelled())
            return std::unexpected(Error { Error::Code::cancelled, {} });
        // While there is work the look does not wait, so the work goes on; afterwards it waits in
        // short slices, which keeps a cancellation from going unnoticed until the deadline.
        const std::optional<QJsonObject> answer = socket.drain(working ? 0 : ZmqFrames::receiveTimeoutMs);
        if (answer && !ReceiverAnswers::isAcknowledgement(*answer))
            return *answer;
        if (working)
            working = whileWaiting();
    }
    return std::unexpected(Error { Error::Code::timedOut, {} });
}

// Answers the bytes read, which may be fewer than a chunk, 0 at the end of the file, or the errno.
// A read interrupted by a signal is repeated.
std::expected<qint64, int> readChunk(int descriptor, char* buffer)
{
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, size_t(chunkBytes));
        if (count >= 0)
            return count;
        if (errno != EINTR)
            return std::unexpected(errno);
    }
}

// A buffer from the pool, waiting for ZeroMQ to give one back as long as a send may wait for room.
std::expected<char*, Error> takeBuffer(SendChunkBuffers& buffers, const TransferCancellation& cancellation)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(sendTimeoutMs);
    for (;;) {
        if (char* buffer = buffers.take(std::chrono::milliseconds(ZmqFrames::receiveTimeoutMs)))
            return buffer;
        if (cancellation.isCancelled())
            return std::unexpected(Error { Error::Code::cancelled, {} });
        if (Clock::now() > deadline)
            return std::unexpected(Error { Error::Code::socket, QStringLiteral("the receiver stopped taking data") });
    }
}

} // namespace

std::expected<void, Error> sendFile(SenderSocket& socket, SendChunkBuffers& buffers, int file, qint64 size,
    const QString& filePath, const QString& address, quint16 port, TransferCancellation& cancellation,
    const Progress& onProgress, const Timings& timings)
{
    // Only the last part of the path is sent, with accents composed: "e" plus a combining acute
    // goes out as the single character.
    const QString name = QFileInfo(filePath).fileName().normalized(QString::NormalizationForm_C);
    const QString endpoint = address + QLatin1Char(':') + QString::number(port);
    try {
        // ZeroMQ connects in the background, so this fails for an unusable endpoint but not for an
        // absent receiver; that one shows as a time-out of the metadata answer.
        socket.connect(("tcp://" + endpoint).toStdString());
    } catch (const zmq::error_t&) {
        return std::unexpected(Error { Error::Code::socket, QStringLiteral("could not reach ") + endpoint });
    }
    socket.send({ { QStringLiteral("command"), QStringLiteral("file_metadata") }, { QStringLiteral("filename"), name },
        { QStringLiteral("size"), size }, { QStringLiteral("num_streams"), 1 } });
    // Meanwhile ZeroMQ connects, greets the receiver and delivers the metadata.
    record(QStringLiteral("send: %1 (%2 bytes) -> %3").arg(name).arg(size).arg(endpoint));
    // An empty file needs no chunk buffers, so for size 0 the wait does no work meanwhile.
    const auto metadataAnswer
        = awaitReply(socket, timings.metadataAnswer, cancellation, [&] { return size > 0 && buffers.prefaultNext(); });
    if (!metadataAnswer)
        return std::unexpected(metadataAnswer.error());
    record(QStringLiteral("send: metadata reply ") + ZmqFrames::jsonText(*metadataAnswer));
    // No file content leaves before the receiver has accepted the metadata.
    if (const auto accepted = ReceiverAnswers::accepted(*metadataAnswer); !accepted)
        return std::unexpected(accepted.error());

    qint64 offset = 0;
    ReceiverAnswers answers;
    auto nextAnswerCheck = Clock::now();
    ProgressPace progress(onProgress);
    while (offset < size) {
        if (cancellation.isCancelled())
            return std::unexpected(Error { Error::Code::cancelled, {} });
        const auto buffer = takeBuffer(buffers, cancellation);
        if (!buffer)
            return std::unexpected(buffer.error());
        const auto count = readChunk(file, *buffer);
        // No message will take this buffer over, so it must go back to the pool here.
        if (!count || *count == 0)
            buffers.giveBack(*buffer);
        if (!count)
            return std::unexpected(Error::unreadable(count.error()));
        // The file became shorter after its size was taken; "file_end" then carries the bytes
        // really sent.
        if (*count == 0)
            break;
        // Owns the buffer from here on, and gives it back once ZeroMQ sent or dropped it.
        zmq::message_t chunk = buffers.message(*buffer, size_t(*count));
        // The offset is where this chunk starts. With full reads, 600000 bytes go out at 0, 262144
        // and 524288, the last chunk holding 75712 bytes.
        socket.send(
            { { QStringLiteral("command"), QStringLiteral("file_chunk") }, { QStringLiteral("offset"), offset } },
            &chunk);
        offset += *count;

        if (Clock::now() >= nextAnswerCheck) {
            nextAnswerCheck = Clock::now() + timings.answerCheck;
            std::optional<QJsonObject> news;
            // A failed look for answers is skipped and does not end the transfer; the next one
            // comes after answerCheck.
            try {
                news = socket.drain(0);
            } catch (const zmq::error_t&) {
            }
            if (const auto error = news ? answers.read(*news) : std::nullopt) {
                record(QStringLiteral("send: receiver reported an error mid-transfer — ") + error->detail);
                return std::unexpected(*error);
            }
        }
        // The offset counts bytes handed to ZeroMQ, some of which may still be queued, so the
        // report goes through the answers.
        progress(answers.progress(offset, size), size);
    }
    record(QStringLiteral("send: %1/%2 bytes sent, %3 acks, confirmed %4; sending file_end")
               .arg(offset)
               .arg(size)
               .arg(answers.acknowledgements())
               .arg(answers.confirmed()));

    // Bounds all attempts together. With the default timings a silent receiver is asked every 10
    // seconds for 120 seconds, 12 times in all.
    const auto finalDeadline = Clock::now() + timings.finalAnswer;
    int attempts = 0;
    std::optional<QJsonObject> finalAnswer;
    while (!finalAnswer && Clock::now() < finalDeadline) {
        socket.send({ { QStringLiteral("command"), QStringLiteral("file_end") }, { QStringLiteral("size"), offset } });
        ++attempts;
        if (attempts > 1)
            record(QStringLiteral("send: file_end unanswered, re-sent (attempt %1)").arg(attempts));
        // The last attempt is cut off at the final deadline.
        const auto attemptDeadline = std::min(Clock::now() + timings.fileEndResend, finalDeadline);
        while (Clock::now() < attemptDeadline) {
            if (cancellation.isCancelled())
                return std::unexpected(Error { Error::Code::cancelled, {} });
            const std::optional<QJsonObject> answer = socket.drain(ZmqFrames::receiveTimeoutMs);
            if (!answer)
                continue;
            // Not an answer to "file_end", but still counted: the log and the choice of error
            // below use these numbers.
            if (ReceiverAnswers::isAcknowledgement(*answer)) {
                answers.read(*answer);
                continue;
            }
            finalAnswer = answer;
            break;
        }
    }
    if (!finalAnswer) {
        record(QStringLiteral("send: no answer to file_end after %1 attempts — confirmed %2/%3")
                   .arg(attempts)
                   .arg(answers.confirmed())
                   .arg(size));
        // Having accepted the metadata but never acknowledged a byte is told apart from falling
        // silent midway. An empty file has nothing to acknowledge, so it counts as a time-out.
        if (answers.acknowledgements() == 0 && size >= 1)
            return std::unexpected(Error { Error::Code::rejected,
                QStringLiteral("the receiver accepted the file but acknowledged no data — it may be running an older "
                               "client") });
        return std::unexpected(Error { Error::Code::timedOut, {} });
    }
    record(QStringLiteral("send: final reply ") + ZmqFrames::jsonText(*finalAnswer));
    if (const auto stored = ReceiverAnswers::stored(*finalAnswer); !stored)
        return std::unexpected(stored.error());
    // Reaches the total, so ProgressPace passes it on whatever the pace; for an empty file it is
    // the only report.
    progress(size, size);
    return {};
}

std::expected<void, TransferError> send(const QString& filePath, const QString& address, quint16 port,
    TransferCancellation& cancellation, const Progress& onProgress, const Timings& timings)
{
    keepChunkMemory();
    // Opened before the receiver hears of it: a file that cannot be read starts no transfer.
    const Descriptor file(::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_CLOEXEC));
    struct stat status
    {
    };
    // When the open fails, fstat() is not called, so errno belongs to the call that failed.
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0)
        return std::unexpected(TransferError::unreadable(errno));
    // Opening a directory for reading succeeds and sets no errno, so the error is named here.
    if (S_ISDIR(status.st_mode))
        return std::unexpected(TransferError::unreadable(EISDIR));
    try {
        // Outlives the context: ZeroMQ gives the buffers back until it has closed every message.
        SendChunkBuffers buffers;
        // Destroyed after the socket declared below it: ending a context waits until its sockets
        // are closed.
        zmq::context_t context;
        zmq::socket_t socket(context, zmq::socket_type::dealer);
        // Closing drops what is still queued, so a cancelled or failed transfer does not wait for
        // chunks nobody will take.
        socket.set(zmq::sockopt::linger, 0);
        socket.set(zmq::sockopt::rcvtimeo, ZmqFrames::receiveTimeoutMs);
        socket.set(zmq::sockopt::sndtimeo, sendTimeoutMs);
        socket.set(zmq::sockopt::sndhwm, sendHighWaterMark);
        ZmqSenderSocket sender(socket);
        return sendFile(
            sender, buffers, file.get(), status.st_size, filePath, address, port, cancellation, onProgress, timings);
    } catch (const zmq::error_t& error) {
        return std::unexpected(TransferError { TransferError::Code::socket, QString::fromUtf8(error.what()) });
    }
}

} // namespace zarvo::DirectTransfer
