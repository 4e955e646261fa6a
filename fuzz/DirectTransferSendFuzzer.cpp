/*
 * Plays one file transfer per input between the real send loop and a scripted receiver, and checks
 * the order and content of what goes out. The entry point turns the input into a file size and a
 * list of answers, puts the file in memory and runs sendFile on it. Receiver hands out the answers
 * through drain(), and what they say decides which messages send() lets pass next. After the loop
 * returns, its result and the last progress value are held against the state Receiver gathered.
 */
#include "FuzzSupport.h"
#include "ZarvoClient/Backend/Transfer/DirectTransferLoops.h"
#include "ZarvoClient/Backend/Transfer/PeerSockets.h"
#include "ZarvoClient/Backend/Transfer/SendChunkBuffers.h"
#include "ZarvoClient/Backend/Transfer/ZmqFrames.h"

#include <QJsonDocument>

#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

using zarvo::DirectTransfer::chunkBytes;
using zarvo::fuzz::require;

constexpr qint64 largestFile = 3 * chunkBytes + 1000;

// The bytes of every file sent: different at each place, so a chunk from the wrong place shows.
const QByteArray& fileBytes()
{
    static const QByteArray bytes = [] {
        QByteArray made(largestFile, '\0');
        // Without at / 251 the pattern would repeat every 256 bytes, and a chunk read from 256
        // bytes too far would still compare equal. With it, byte 0 is 0 while byte 256 is (1792 +
        // 1) % 256 = 1.
        for (qint64 at = 0; at < largestFile; ++at)
            made[at] = char((at * 7 + at / 251) % 256);
        return made;
    }();
    return bytes;
}

bool says(const std::optional<QJsonObject>& answer, QLatin1StringView status)
{
    return answer && answer->value(QLatin1String("status")) == status;
}

bool isAcknowledgement(const std::optional<QJsonObject>& answer)
{
    return answer && answer->value(QLatin1String("command")) == QLatin1String("progress_ack");
}

// The receiver as the input plays it: one line for each look the sender takes at what it answered, "." for
// nothing there, "!" for a socket that fails. The sender's messages are checked as they go out.
class Receiver final : public zarvo::DirectTransfer::SenderSocket
{
public:
    Receiver(const QList<QByteArray>& looks, qint64 fileBytes, zarvo::TransferCancellation& cancellation)
        : m_looks(looks)
        , m_fileBytes(fileBytes)
        , m_cancellation(cancellation)
    {
    }

    void connect(const std::string& endpoint) override
    {
        require(endpoint == "tcp://10.77.0.2:5555" && !m_connected, "the sender connects once, to the receiver");
        m_connected = true;
    }

    void send(const QJsonObject& control, zmq::message_t* data) override
    {
        require(m_connected, "nothing is sent before connecting");
        const QString command = control.value(QLatin1String("command")).toString();
        if (!m_metadataSent) {
            require(command == QLatin1String("file_metadata") && !data
                    && control.value(QLatin1String("filename")) == QLatin1String("report.pdf")
                    && control.value(QLatin1String("size")).toInteger(-1) == m_fileBytes,
                "the metadata comes first and names the file and its size");
            m_metadataSent = true;
            return;
        }
        require(m_accepted, "nothing but the metadata goes out before the receiver accepts it");
        if (command == QLatin1String("file_chunk")) {
            require(data && !m_endSent, "a chunk carries data and comes before the end");
            require(control.value(QLatin1String("offset")).toInteger(-1) == m_sent, "chunks go out in order");
            const qint64 bytes = qint64(data->size());
            // Checked before the memcmp, which could otherwise read past the expected bytes. For
            // an empty file nothing is left to send, so any chunk fails here and the end must be
            // the next message after the acceptance.
            require(bytes > 0 && bytes <= chunkBytes && bytes <= m_fileBytes - m_sent, "a chunk lies inside the file");
            require(std::memcmp(data->data(), fileBytes().constData() + m_sent, size_t(bytes)) == 0,
                "a chunk carries the file's bytes");
            m_sent += bytes;
            return;
        }
        // A repeated end passes, so the sender may send it again while it waits for the final
        // answer; a chunk after it does not.
        require(command == QLatin1String("file_end") && !data
                && control.value(QLatin1String("size")).toInteger(-1) == m_fileBytes && m_sent == m_fileBytes,
            "the end follows the whole file and says its size");
        m_endSent = true;
    }

    std::optional<QJsonObject> drain(int) override
    {
        // A script that has run out cancels the transfer, since the hour-long timeouts would not
        // end it in useful time.
        if (m_next == m_looks.size()) {
            m_cancellation.cancel();
            return std::nullopt;
        }
        const QByteArray& look = m_looks[m_next++];
        if (look == "!")
            throw zmq::error_t();
        const std::optional<QJsonObject> answer = zarvo::ZmqFrames::object(look);
        // Acknowledgements and unreadable lines go back to the sender without touching the state,
        // so neither can count as acceptance or replace the answer a refusal is compared with.
        if (!answer || isAcknowledgement(answer))
            return answer;
        // Only an answer drained after the metadata went out can accept the file. An "ok" before
        // that leaves the flag false, and once set it stays.
        if (m_metadataSent && !m_accepted && !m_endSent)
            m_accepted = says(answer, QLatin1StringView("ok"));
        m_lastWord = answer;
        return answer;
    }

    qint64 sent() const { return m_sent; }
    bool endSent() const { return m_endSent; }
    const std::optional<QJsonObject>& lastWord() const { return m_lastWord; }

private:
    const QList<QByteArray>& m_looks;
    qsizetype m_next = 0;
    qint64 m_fileBytes;
    zarvo::TransferCancellation& m_cancellation;
    bool m_connected = false;
    bool m_metadataSent = false;
    bool m_accepted = false;
    bool m_endSent = false;
    qint64 m_sent = 0;
    // The last answer that was not an acknowledgement.
    std::optional<QJsonObject> m_lastWord;
};

// A refusal tells the receiver's own words when it gave them, else its whole answer.
void refusalKeepsTheAnswer(const zarvo::DirectTransferError& error, const QJsonObject& answer)
{
    const QJsonValue words = answer.value(QLatin1String("error"));
    // An empty string counts as words too. Any other answer is compared after parsing, so spacing
    // in the detail does not matter.
    if (words.isString())
        require(error.detail == words.toString(), "a refusal keeps the receiver's words");
    else
        require(zarvo::ZmqFrames::object(error.detail.toUtf8()) == answer, "a refusal keeps the whole answer");
}

int fileOfSize(qint64 bytes)
{
    const int file = ::memfd_create("sent", MFD_CLOEXEC);
    require(file >= 0, "a file to send is made");
    // The write leaves the offset at the end of the file, so it goes back to the start for a
    // sender that reads on from there.
    require(::write(file, fileBytes().constData(), size_t(bytes)) == bytes && ::lseek(file, 0, SEEK_SET) == 0,
        "a file to send is written");
    return file;
}

} // namespace

// The send loop of the peer data path, one transfer per input: the size of the file on the first line, then one
// line for each look the sender takes at the receiver's answers.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QList<QByteArray> lines = zarvo::fuzz::bytes(data, size).split('\n');
    if (lines.size() < 2)
        return 0;
    // Text that is no number reads as 0 and the clamp lifts negatives to 0, so "abc" and "-5" both
    // send an empty file. Taking the line out leaves only the receiver's answers in the list.
    const qint64 fileBytes = std::clamp<qint64>(lines.takeFirst().trimmed().toLongLong(), 0, largestFile);
    const int file = fileOfSize(fileBytes);
    zarvo::TransferCancellation cancellation;
    Receiver receiver(lines, fileBytes, cancellation);
    zarvo::DirectTransfer::SendChunkBuffers buffers;
    zarvo::DirectTransfer::Timings timings;
    // Long enough that no timeout should fire within a run, so the outcome comes from the
    // receiver's lines.
    timings.metadataAnswer = timings.finalAnswer = timings.fileEndResend = std::chrono::hours(1);
    timings.answerCheck = std::chrono::milliseconds(0);
    qint64 shown = 0;
    const auto progress = [&](qint64 done, qint64 total) {
        require(total == fileBytes && done >= 0 && done <= receiver.sent(), "progress shows no more than was sent");
        shown = done;
    };
    std::expected<void, zarvo::DirectTransferError> result;
    bool socketFailed = false;
    try {
        result
            = zarvo::DirectTransfer::sendFile(receiver, buffers, file, fileBytes, QStringLiteral("/home/u/report.pdf"),
                QStringLiteral("10.77.0.2"), zarvo::DirectTransfer::port, cancellation, progress, timings);
    } catch (const zmq::error_t&) {
        socketFailed = true;
    }
    ::close(file);
    // The exception leaves result at its default, which counts as success, so it must not reach
    // the checks below.
    if (socketFailed)
        return 0;
    if (result) {
        require(receiver.endSent() && says(receiver.lastWord(), QLatin1StringView("received")),
            "a send succeeds only once the receiver stored the whole file");
        require(shown == fileBytes, "a finished send shows all of it");
        return 0;
    }
    using Code = zarvo::DirectTransferError::Code;
    if (result.error().code == Code::rejected) {
        require(receiver.lastWord().has_value(), "a rejection follows an answer");
        // A "received" that came before the end went out may still be a rejection.
        require(!receiver.endSent() || !says(receiver.lastWord(), QLatin1StringView("received")),
            "a stored file is not a rejection");
        refusalKeepsTheAnswer(result.error(), *receiver.lastWord());
    } else {
        require(result.error().code == Code::cancelled, "a send fails only as the receiver or the input ends it");
    }
    return 0;
}
