#include "ZarvoClient/Backend/Transfer/DirectTransfer.h"
#include "ZarvoClient/Backend/Transfer/ZmqFrames.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvo::DirectTransfer {

namespace {

using Clock = std::chrono::steady_clock;
using Error = TransferError;

constexpr int sendTimeoutMs = 30000;
constexpr int sendHighWaterMark = 8;

Error rejection(const QJsonObject& answer)
{
    const QJsonValue error = answer.value(QLatin1String("error"));
    return { Error::Code::rejected, error.isString() ? error.toString() : ZmqFrames::jsonText(answer) };
}

bool isAck(const QJsonObject& object)
{
    return object.value(QLatin1String("command")) == QLatin1String("progress_ack");
}

qint64 ackCount(const QJsonObject& ack)
{
    return ack.value(QLatin1String("received")).toInteger(0);
}

qint64 fileSize(const QString& path)
{
    struct stat status
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_size;
}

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

// The first answer that is not a progress acknowledgement.
std::expected<QJsonObject, Error> awaitReply(
    zmq::socket_t& socket, std::chrono::milliseconds wait, const TransferCancellation& cancellation)
{
    const auto deadline = Clock::now() + wait;
    while (Clock::now() < deadline) {
        if (cancellation.isCancelled())
            return std::unexpected(Error { Error::Code::cancelled, {} });
        const std::optional<QJsonObject> answer = ZmqFrames::drain(socket, ZmqFrames::receiveTimeoutMs);
        if (answer && !isAck(*answer))
            return *answer;
    }
    return std::unexpected(Error { Error::Code::timedOut, {} });
}

std::expected<qint64, int> readChunk(int descriptor, zmq::message_t& chunk)
{
    for (;;) {
        const ssize_t count = ::read(descriptor, chunk.data(), chunk.size());
        if (count >= 0)
            return count;
        if (errno != EINTR)
            return std::unexpected(errno);
    }
}

std::expected<void, Error> sendFile(zmq::socket_t& socket, const QString& filePath, const QString& address,
    quint16 port, TransferCancellation& cancellation, const Progress& onProgress, const Timings& timings)
{
    const qint64 size = fileSize(filePath);
    const QString name = QFileInfo(filePath).fileName().normalized(QString::NormalizationForm_C);
    const QString endpoint = address + QLatin1Char(':') + QString::number(port);
    try {
        socket.connect(("tcp://" + endpoint).toStdString());
    } catch (const zmq::error_t&) {
        return std::unexpected(Error { Error::Code::socket, QStringLiteral("could not reach ") + endpoint });
    }
    record(QStringLiteral("send: %1 (%2 bytes) -> %3").arg(name).arg(size).arg(endpoint));

    ZmqFrames::send(socket,
        { { QStringLiteral("command"), QStringLiteral("file_metadata") }, { QStringLiteral("filename"), name },
            { QStringLiteral("size"), size }, { QStringLiteral("num_streams"), 1 } });
    const auto metadataAnswer = awaitReply(socket, timings.metadataAnswer, cancellation);
    if (!metadataAnswer)
        return std::unexpected(metadataAnswer.error());
    record(QStringLiteral("send: metadata reply ") + ZmqFrames::jsonText(*metadataAnswer));
    if (metadataAnswer->value(QLatin1String("status")) != QLatin1String("ok"))
        return std::unexpected(rejection(*metadataAnswer));

    const Descriptor file(::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return std::unexpected(Error::fileFailure(errno));

    qint64 offset = 0;
    qint64 confirmed = 0;
    qint64 acks = 0;
    while (offset < size) {
        if (cancellation.isCancelled())
            return std::unexpected(Error { Error::Code::cancelled, {} });
        zmq::message_t chunk(static_cast<size_t>(chunkBytes));
        const auto count = readChunk(file.get(), chunk);
        if (!count)
            return std::unexpected(Error::fileFailure(count.error()));
        if (*count == 0)
            break;
        if (*count < chunkBytes)
            chunk = zmq::message_t(chunk.data(), static_cast<size_t>(*count));
        ZmqFrames::send(socket,
            { { QStringLiteral("command"), QStringLiteral("file_chunk") }, { QStringLiteral("offset"), offset } },
            &chunk);
        offset += *count;

        std::optional<QJsonObject> news;
        try {
            news = ZmqFrames::drain(socket, 0);
        } catch (const zmq::error_t&) {
        }
        if (news && isAck(*news)) {
            confirmed = std::max(confirmed, ackCount(*news));
            ++acks;
        } else if (news && news->value(QLatin1String("error")).isString()) {
            const QString error = news->value(QLatin1String("error")).toString();
            record(QStringLiteral("send: receiver reported an error mid-transfer — ") + error);
            return std::unexpected(Error { Error::Code::rejected, error });
        }
        if (onProgress)
            onProgress(std::min(confirmed >= 1 ? confirmed : offset, size), size);
    }
    record(QStringLiteral("send: %1/%2 bytes sent, %3 acks, confirmed %4; sending file_end")
               .arg(offset)
               .arg(size)
               .arg(acks)
               .arg(confirmed));

    const auto finalDeadline = Clock::now() + timings.finalAnswer;
    int attempts = 0;
    std::optional<QJsonObject> finalAnswer;
    while (!finalAnswer && Clock::now() < finalDeadline) {
        ZmqFrames::send(
            socket, { { QStringLiteral("command"), QStringLiteral("file_end") }, { QStringLiteral("size"), offset } });
        ++attempts;
        if (attempts > 1)
            record(QStringLiteral("send: file_end unanswered, re-sent (attempt %1)").arg(attempts));
        const auto attemptDeadline = std::min(Clock::now() + timings.fileEndResend, finalDeadline);
        while (Clock::now() < attemptDeadline) {
            if (cancellation.isCancelled())
                return std::unexpected(Error { Error::Code::cancelled, {} });
            const std::optional<QJsonObject> answer = ZmqFrames::drain(socket, ZmqFrames::receiveTimeoutMs);
            if (!answer)
                continue;
            if (isAck(*answer)) {
                confirmed = std::max(confirmed, ackCount(*answer));
                continue;
            }
            finalAnswer = answer;
            break;
        }
    }
    if (!finalAnswer) {
        record(QStringLiteral("send: no answer to file_end after %1 attempts — confirmed %2/%3")
                   .arg(attempts)
                   .arg(confirmed)
                   .arg(size));
        if (acks == 0 && size >= 1)
            return std::unexpected(Error { Error::Code::rejected,
                QStringLiteral("the receiver accepted the file but acknowledged no data — it may be running an older "
                               "client") });
        return std::unexpected(Error { Error::Code::timedOut, {} });
    }
    record(QStringLiteral("send: final reply ") + ZmqFrames::jsonText(*finalAnswer));
    if (finalAnswer->value(QLatin1String("status")) != QLatin1String("received"))
        return std::unexpected(rejection(*finalAnswer));
    if (onProgress)
        onProgress(size, size);
    return {};
}

} // namespace

std::expected<void, TransferError> send(const QString& filePath, const QString& address, quint16 port,
    TransferCancellation& cancellation, const Progress& onProgress, const Timings& timings)
{
    keepChunkMemory();
    try {
        zmq::context_t context;
        zmq::socket_t socket(context, zmq::socket_type::dealer);
        socket.set(zmq::sockopt::linger, 0);
        socket.set(zmq::sockopt::rcvtimeo, ZmqFrames::receiveTimeoutMs);
        socket.set(zmq::sockopt::sndtimeo, sendTimeoutMs);
        socket.set(zmq::sockopt::sndhwm, sendHighWaterMark);
        return sendFile(socket, filePath, address, port, cancellation, onProgress, timings);
    } catch (const zmq::error_t& error) {
        return std::unexpected(TransferError { TransferError::Code::socket, QString::fromUtf8(error.what()) });
    }
}

} // namespace zarvo::DirectTransfer
