#include "FuzzSupport.h"
#include "ZarvoClient/Backend/Transfer/DirectTransferLoops.h"
#include "ZarvoClient/Backend/Transfer/IncomingFile.h"
#include "ZarvoClient/Backend/Transfer/PeerSockets.h"
#include "ZarvoClient/Backend/Transfer/ZmqFrames.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace {

using zarvo::DirectTransfer::IncomingFile;
using zarvo::fuzz::require;

const QString consentedAddress = QStringLiteral("10.77.0.2");
// Enough for a few chunks; a metadata announcing more is not fuzzed, since the receiver reserves its size on disk.
constexpr qint64 largestFile = 4 * zarvo::DirectTransfer::chunkBytes;
constexpr int mostConnections = 4;

const QString& folder()
{
    static const QString chosen = [] {
        const QString path = zarvo::fuzz::processRoot() + QStringLiteral("/received");
        if (!QDir().mkpath(path))
            std::abort();
        return path;
    }();
    return chosen;
}

bool folderIsEmpty()
{
    return QDir(folder()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// One message as a connection sends it: its control frame and, as frames says, a data frame and more.
struct Message
{
    int connection;
    int frames; // with the identity: 1 to 4
    QByteArray control;
    qint64 dataBytes = 0;
};

// The bytes of a message's data frame: different for every message and every place in it, so a chunk written
// anywhere but at its own offset, or one that should not have been written, shows in the landed file.
const char* dataOf(qsizetype message)
{
    static const QByteArray pattern = [] {
        QByteArray made(zarvo::DirectTransfer::largestFrameBytes + 251, '\0');
        for (qsizetype at = 0; at < made.size(); ++at)
            made[at] = char(at % 251);
        return made;
    }();
    return pattern.constData() + message * 37 % 251;
}

QByteArray identity(int connection)
{
    return QByteArray("peer-") + char('A' + connection);
}

struct Answer
{
    QByteArray to;
    QJsonObject answer;
    qsizetype handed; // messages handed to the receiver before it answered
};

// The connections of the input: each with an address, and its messages in the order they arrive.
class Peers final : public zarvo::DirectTransfer::ReceiverSocket
{
public:
    Peers(QList<bool> consented, const std::vector<Message>& messages)
        : m_consented(std::move(consented))
        , m_messages(messages)
    {
    }

    void receive(std::vector<zmq::message_t>& frames) override
    {
        frames.clear();
        if (m_handed == qsizetype(m_messages.size())) {
            m_exhausted = true;
            return;
        }
        const Message& message = m_messages[size_t(m_handed)];
        const QByteArray from = identity(message.connection);
        frames.emplace_back(from.constData(), size_t(from.size()));
        if (message.frames >= 2)
            frames.emplace_back(message.control.constData(), size_t(message.control.size()));
        if (message.frames >= 3) {
            frames.emplace_back(dataOf(m_handed), size_t(message.dataBytes));
        }
        if (message.frames >= 4)
            frames.emplace_back(1);
        ++m_handed;
    }

    bool comesFrom(const zmq::message_t& from, QByteArrayView address) const override
    {
        for (int connection = 0; connection < int(m_consented.size()); ++connection) {
            if (zarvo::ZmqFrames::view(from) == identity(connection))
                return (m_consented[connection] ? consentedAddress : QStringLiteral("10.77.0.9")).toUtf8() == address;
        }
        require(false, "a message comes from a connection");
        return false;
    }

    void reply(const QByteArray& to, const QJsonObject& answer) override
    {
        m_answers.push_back({ to, answer, m_handed });
    }

    bool exhausted() const { return m_exhausted; }
    qsizetype handed() const { return m_handed; }
    const std::vector<Answer>& answers() const { return m_answers; }

private:
    QList<bool> m_consented;
    const std::vector<Message>& m_messages;
    qsizetype m_handed = 0;
    bool m_exhausted = false;
    std::vector<Answer> m_answers;
};

bool isCommand(const QByteArray& control, QLatin1StringView command)
{
    const auto object = zarvo::ZmqFrames::object(control);
    return object && object->value(QLatin1String("command")) == command;
}

bool isMetadata(const Message& message, const QList<bool>& consented)
{
    return message.frames == 2 && consented[message.connection]
        && isCommand(message.control, QLatin1StringView("file_metadata"));
}

// The file as the receiver should have landed it: each chunk the model took, at its offset.
class Image final
{
public:
    explicit Image(qint64 size)
        : m_bytes(QByteArray(size, '\0'))
        , m_written(size, '\0')
    {
    }

    void write(qsizetype message, qint64 offset, qint64 bytes)
    {
        m_overlapped = m_overlapped || QByteArrayView(m_written).sliced(offset, bytes).contains('\1');
        std::memset(m_written.data() + offset, 1, size_t(bytes));
        std::memcpy(m_bytes.data() + offset, dataOf(message), size_t(bytes));
    }

    // Every byte came, each once.
    bool whole() const { return !m_overlapped && !m_written.contains('\0'); }
    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
    QByteArray m_written; // 1 for each byte a chunk wrote
    bool m_overlapped = false;
};

// What the receive loop must have done with the messages: agree with its model fed the messages of the
// connection that sent the accepted metadata, and answer that connection alone.
void checkAgainstModel(const std::vector<Message>& messages, const QList<bool>& consented, qint64 expectedSize,
    const Peers& peers, const std::expected<QString, zarvo::DirectTransferError>& result)
{
    const std::vector<Answer>& answers = peers.answers();
    if (answers.empty()) {
        require(!result && result.error().code == zarvo::DirectTransferError::Code::cancelled,
            "a receive that never answered was cancelled");
        require(std::none_of(messages.begin(), messages.end(),
                    [&](const Message& message) { return isMetadata(message, consented); }),
            "metadata from the consented address is answered");
        return;
    }
    const qsizetype metadataAt = answers.front().handed - 1;
    require(metadataAt >= 0, "the receiver answers a message");
    const Message& metadata = messages[size_t(metadataAt)];
    require(isMetadata(metadata, consented), "only metadata from the consented address is answered first");
    for (qsizetype i = 0; i < metadataAt; ++i)
        require(!isMetadata(messages[size_t(i)], consented), "the first metadata from the consented address is taken");
    const QByteArray sender = identity(metadata.connection);
    for (const Answer& answer : answers)
        require(answer.to == sender, "every answer goes to the connection that sent the metadata");

    auto model = IncomingFile::accept(*zarvo::ZmqFrames::object(metadata.control), expectedSize);
    if (!model) {
        require(!result && result.error() == model.error().error, "a refused file fails as refused");
        require(answers.size() == 1 && answers.front().answer == model.error().answer, "a refusal is answered once");
        require(peers.handed() == metadataAt + 1, "nothing is read after a refusal");
        return;
    }
    require(answers.front().answer == QJsonObject { { "status", "ok" } }, "an accepted file is answered ok");
    Image image(model->declared());
    std::map<qsizetype, qint64> receivedBefore { { metadataAt + 1, 0 } };
    std::optional<std::expected<void, IncomingFile::Failure>> verdict;
    qsizetype decidedAt = -1;
    for (qsizetype i = metadataAt + 1; i < peers.handed() && !verdict; ++i) {
        const Message& message = messages[size_t(i)];
        if (message.connection == metadata.connection && message.frames >= 2 && message.frames <= 3) {
            const auto step
                = model->take(message.control, message.frames == 3 ? std::optional(message.dataBytes) : std::nullopt);
            if (!step)
                verdict = std::unexpected(step.error());
            else if (const auto* chunk = std::get_if<IncomingFile::Chunk>(&*step))
                image.write(i, chunk->offset, message.dataBytes);
        }
        if (!verdict)
            verdict = model->outcome();
        if (verdict)
            decidedAt = i;
        receivedBefore[i + 1] = model->received();
    }
    for (const Answer& answer : answers) {
        if (answer.answer.value(QLatin1String("command")) == QLatin1String("progress_ack"))
            require(answer.answer.value(QLatin1String("received")).toInteger(-1) == receivedBefore[answer.handed],
                "an acknowledgement counts the bytes taken from the sender");
    }
    if (!verdict) {
        require(peers.exhausted() && !result && result.error().code == zarvo::DirectTransferError::Code::cancelled,
            "a file still due ends only when the messages do");
        return;
    }
    require(peers.handed() == decidedAt + 1, "nothing is read once the file is decided");
    if (!*verdict) {
        require(!result && result.error() == verdict->error().error, "a failed file fails as its model says");
        const auto& why = verdict->error().answer;
        require(why ? answers.back().answer == *why
                    : answers.back().answer.value(QLatin1String("status")) != QLatin1String("error"),
            "the sender is told why when there are words for it");
        return;
    }
    require(result.has_value(), "a whole file lands");
    require(answers.back().answer == QJsonObject { { "status", "received" } }, "a landed file is confirmed");
    require(image.whole(), "a landed file came whole, each byte once");
    QFile landed(*result);
    require(landed.open(QIODevice::ReadOnly) && landed.readAll() == image.bytes(),
        "the landed file holds the sender's chunks at their offsets");
    require(QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).size() == 1,
        "the receive leaves nothing but the file");
    landed.remove();
}

} // namespace

// The receive loop of the peer data path, one transfer per input: the size the request gave, then a letter per
// connection ("c" from the consented address, anything else from another), then one message a line:
// "<connection> <data> <control frame>", where data is "-" for a control frame alone, a number for a chunk whose
// data frame has that many bytes, "+" for a message of four frames and "." for one of the identity alone.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QList<QByteArray> lines = zarvo::fuzz::bytes(data, size).split('\n');
    if (lines.size() < 3)
        return 0;
    const qint64 expectedSize = std::clamp<qint64>(lines[0].trimmed().toLongLong(), 0, largestFile);
    QList<bool> consented;
    for (const char letter : lines[1].trimmed().left(mostConnections))
        consented.append(letter == 'c');
    if (consented.isEmpty())
        return 0;
    std::vector<Message> messages;
    qint64 dataTotal = 0;
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split(' ');
        if (fields.size() < 2 || fields[0].isEmpty())
            continue;
        Message message { (fields[0][0] - '0' + mostConnections * 64) % int(consented.size()), 2,
            lines[i].mid(fields[0].size() + fields[1].size() + 2) };
        if (fields[1] == ".")
            message.frames = 1;
        else if (fields[1] == "+")
            message.frames = 4;
        else if (fields[1] != "-") {
            message.frames = 3;
            // The socket delivers no larger frame.
            message.dataBytes = std::clamp<qint64>(fields[1].toLongLong(), 0, zarvo::DirectTransfer::largestFrameBytes);
            dataTotal += message.dataBytes;
        }
        // The receiver reserves what the metadata announces.
        if (expectedSize == 0 && isCommand(message.control, QLatin1StringView("file_metadata"))) {
            const auto announced = IncomingFile::accept(*zarvo::ZmqFrames::object(message.control), 0);
            if (announced && announced->declared() > largestFile)
                return 0;
        }
        messages.push_back(std::move(message));
    }
    if (dataTotal > 2 * largestFile)
        return 0;

    Peers peers(consented, messages);
    zarvo::DirectTransfer::Timings timings;
    timings.metadataArrival = timings.idle = std::chrono::hours(1);
    timings.acknowledgement = std::chrono::milliseconds(0);
    qint64 lastDone = 0;
    const auto progress = [&](qint64 done, qint64 total) {
        require(done >= lastDone && done <= total && total <= largestFile, "progress only grows, up to the total");
        lastDone = done;
    };
    std::expected<QString, zarvo::DirectTransferError> result;
    try {
        result = zarvo::DirectTransfer::receiveFile(
            peers, folder() + QStringLiteral("/file.bin"), expectedSize, consentedAddress,
            [&] { return peers.exhausted(); }, progress, timings);
    } catch (const zmq::error_t&) {
        require(false, "the receive throws nothing of its own");
    }
    checkAgainstModel(messages, consented, expectedSize, peers, result);
    require(folderIsEmpty(), "a receive that did not land leaves nothing in the folder");
    return 0;
}
