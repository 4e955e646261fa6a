/*
 * Exercises the direct file transfer over ZeroMQ on loopback addresses. The transfer under test
 * runs on a background thread, either against its real counterpart or against a raw peer that the
 * test scripts frame by frame. An exchange goes from metadata through an ok answer, chunks with
 * progress acknowledgements and file_end to a final received or error status. Progress callbacks
 * fill vectors shared with the test thread under one mutex. The last tests need no connection:
 * they cover acknowledgement counting, free file names and log rotation.
 */
#include "TestSupport.h"
#include "TransferRelay.h"
#include "ZmqPeers.h"

#include "ZarvoClient/Backend/Transfer/DirectTransfer.h"
#include "ZarvoClient/Backend/Transfer/ReceiverAnswers.h"
#include "ZarvoClient/Backend/Transfer/TimestampedLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

using namespace zarvo;
using namespace std::chrono_literals;
using test::LoopbackRange;
using test::RawPeer;
using test::RawReceiver;
using test::RawSender;
using Code = DirectTransferError::Code;

namespace {

// The i / 4096 term keeps the bytes from being a plain 23-byte cycle. With seed 'a', index 0 gives
// 'a', index 1 gives 'h', and index 4096 gives 'p', since (28672 + 1) % 23 is 15. Moving data by a
// whole 262144-byte chunk shifts the remainder by 17, so swapped chunks cannot compare equal.
QByteArray pattern(qint64 size, char seed = 'a')
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(seed + (i * 7 + i / 4096) % 23);
    return bytes;
}

// A short write counts as failure. Empty content passes, since 0 bytes written equals a size of 0.
bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Hidden and system entries are included so that a leftover of any kind shows up, and the sorting
// by name lets tests compare against a fixed list.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QString transferLog()
{
    return QString::fromUtf8(test::fileContents(TimestampedLog::transferLogFile(), "<unreadable>"));
}

// Short waits for the cases that run into them.
const DirectTransfer::Timings quick { 3s, 2s, 700ms, 5s, 3s };

// The background tasks use this fixture's members through this, so each must end before the
// fixture goes. The futures come from std::async and wait for their task when destroyed, which
// holds even when an ASSERT leaves the test early.
class DirectTransferTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QString path(const QString& name) const { return folder.filePath(name); }
    // Raw peers use this endpoint while the transfers take DirectTransfer::port, so the two must
    // name the same port.
    QString endpoint() const { return address + QStringLiteral(":5555"); }

    // A receive on a thread of its own; returns once it is bound.
    std::future<std::expected<QString, DirectTransferError>> receiveInBackground(const QString& destination,
        qint64 expectedSize = 0, const DirectTransfer::Timings& timings = {}, const QString& sender = "127.0.0.1")
    {
        // The flag is shared because the task keeps its copy after this function has returned.
        auto bound = std::make_shared<std::atomic<bool>>(false);
        // Capturing by copy also copies what the reference parameters refer to, so a caller may
        // pass temporaries such as a path built in the call.
        auto future = std::async(std::launch::async, [=, this] {
            return DirectTransfer::receive(
                address, destination, DirectTransfer::port, expectedSize, sender,
                [this] { return receiverCancelled.load(); }, [bound] { *bound = true; },
                [this](qint64 done, qint64 total) {
                    // This callback runs during the receive on the background thread while a test
                    // may be reading the same vector.
                    std::lock_guard guard(progressLock);
                    receiverProgress.emplace_back(done, total);
                },
                timings);
        });
        // The second condition ends the wait when the receive returns without having bound; the
        // caller then finds the error in the future instead of waiting in vain.
        EXPECT_TRUE(test::waitUntil([&] { return bound->load() || future.wait_for(0s) == std::future_status::ready; }));
        return future;
    }

    // Returns without waiting for the send to get anywhere. Cancellation goes through the
    // fixture's senderCancellation, which all sends started here share.
    std::future<std::expected<void, DirectTransferError>> sendInBackground(
        const QString& file, const DirectTransfer::Timings& timings = {})
    {
        return std::async(std::launch::async, [=, this] {
            return DirectTransfer::send(
                file, address, DirectTransfer::port, senderCancellation,
                [this](qint64 done, qint64 total) {
                    std::lock_guard guard(progressLock);
                    senderProgress.emplace_back(done, total);
                },
                timings);
        });
    }

    // Reports a transfer that does not end in time as a failure, though get() then still blocks
    // until it does. The result is moved out, so call this once for each future.
    template <typename T> static T finish(std::future<T>& future)
    {
        EXPECT_TRUE(test::waitUntil([&] { return future.wait_for(0s) == std::future_status::ready; }));
        return future.get();
    }

    QTemporaryDir folder;
    QString address = LoopbackRange::ofThisProcess().tunnelAddress();
    std::atomic<bool> receiverCancelled { false };
    TransferCancellation senderCancellation;
    // Guards both progress vectors. A test must not hold it while it waits for a transfer, because
    // the progress callback needs it to go on.
    std::mutex progressLock;
    std::vector<std::pair<qint64, qint64>> senderProgress;
    std::vector<std::pair<qint64, qint64>> receiverProgress;
};

} // namespace

TEST_F(DirectTransferTest, SenderStreamsChunksAndSucceedsOnlyOnceReceived)
{
    const QByteArray content = pattern(600000);
    ASSERT_TRUE(write(path("report.pdf"), content));
    RawReceiver receiver(endpoint());
    auto send = sendInBackground(path("report.pdf"));

    const auto metadata = receiver.receive();
    ASSERT_TRUE(metadata);
    // The first frame is the sender's identity, which the replies below are addressed with, and
    // the second is the JSON. A chunk carries its bytes as a third frame.
    ASSERT_EQ(metadata->size(), 2u);
    const QByteArray identity = metadata->front();
    EXPECT_EQ(RawPeer::object(metadata->at(1)),
        (QJsonObject {
            { "command", "file_metadata" }, { "filename", "report.pdf" }, { "size", 600000 }, { "num_streams", 1 } }));
    receiver.reply(identity, { { "status", "ok" } });

    QByteArray arrived(content.size(), '\0');
    QList<qint64> offsets;
    std::optional<QJsonObject> end;
    while (!end) {
        const auto message = receiver.receive();
        ASSERT_TRUE(message);
        const QJsonObject header = RawPeer::object(message->at(1));
        if (header.value("command") == "file_end") {
            end = header;
            break;
        }
        ASSERT_EQ(message->size(), 3u);
        offsets.append(header.value("offset").toInteger());
        // Placing each chunk at its declared offset tests the header along with the bytes: a wrong
        // offset would leave zeros behind or overwrite another chunk.
        arrived.replace(offsets.back(), message->at(2).size(), message->at(2));
        // Offset plus length equals the running total only because the chunks arrive in order:
        // 262144, then 524288, then 524288 + 75712 = 600000.
        receiver.reply(
            identity, { { "command", "progress_ack" }, { "received", offsets.back() + message->at(2).size() } });
    }
    // 600000 bytes make two full chunks of 262144 and a last one of 75712.
    EXPECT_EQ(offsets, (QList<qint64> { 0, 262144, 524288 }));
    EXPECT_EQ(arrived, content);
    EXPECT_EQ(*end, (QJsonObject { { "command", "file_end" }, { "size", 600000 } }));

    // Acknowledgements alone never end the send.
    receiver.reply(identity, { { "command", "progress_ack" }, { "received", 600000 } });
    EXPECT_EQ(send.wait_for(200ms), std::future_status::timeout);
    // The earlier acknowledgement already covered all 600000 bytes, so it is this status, not the
    // count, that lets the send return.
    receiver.reply(identity, { { "status", "received" } });
    EXPECT_TRUE(finish(send));
    std::lock_guard guard(progressLock);
    ASSERT_FALSE(senderProgress.empty());
    EXPECT_EQ(senderProgress.back(), std::make_pair(qint64(600000), qint64(600000)));
    for (const auto& [done, total] : senderProgress) {
        EXPECT_LE(done, total);
    }
}

TEST_F(DirectTransferTest, ContentRoundTripsByteExactAcrossChunkBoundaries)
{
    // The sizes sit on either side of the chunk boundary: chunk - 1 and chunk fit in one chunk,
    // chunk + 1 needs a second holding a single byte, and 11 * chunk + 5 needs twelve, the last
    // with 5 bytes.
    constexpr qint64 chunk = DirectTransfer::chunkBytes;
    // The last size takes the sender's chunk buffers round several times while earlier chunks are in flight.
    for (const qint64 size : { qint64(0), qint64(1), chunk - 1, chunk, chunk + 1, 3 * chunk + 17, 11 * chunk + 5 }) {
        SCOPED_TRACE(size);
        QTemporaryDir into(folder.path() + "/case-XXXXXX");
        // The seed follows the size, so neighbouring sizes differ from their first byte: 262143
        // starts with 'a', 262144 with 'b' and 262145 with 'c'.
        const QByteArray content = pattern(size, char('a' + size % 7));
        ASSERT_TRUE(write(into.filePath("source.bin"), content));
        {
            // The inner block releases the lock before the transfers start. Held any longer, it
            // would block their progress callbacks while this thread waits for them to finish.
            std::lock_guard guard(progressLock);
            senderProgress.clear();
            receiverProgress.clear();
        }
        auto receive = receiveInBackground(into.filePath("in.bin"), size);
        auto send = sendInBackground(into.filePath("source.bin"));
        const auto sent = finish(send);
        EXPECT_TRUE(sent) << sent.error().description().toStdString();
        const auto landed = finish(receive);
        ASSERT_TRUE(landed) << landed.error().description().toStdString();
        EXPECT_EQ(*landed, into.filePath("in.bin"));
        EXPECT_EQ(QFileInfo(*landed).size(), size);
        EXPECT_TRUE(test::fileContents(*landed, "<unreadable>") == content);
        // Source and landed file must be the only entries, which also proves that the part file is
        // gone.
        EXPECT_EQ(entries(into.path()), (QStringList { "in.bin", "source.bin" }));
        std::lock_guard guard(progressLock);
        ASSERT_FALSE(senderProgress.empty());
        EXPECT_EQ(senderProgress.back(), std::make_pair(size, size));
        // An empty file brings no chunk, so progress on the receiving side is not required of it,
        // while the sender must still report 0 of 0.
        if (size > 0) {
            ASSERT_FALSE(receiverProgress.empty());
            EXPECT_EQ(receiverProgress.back(), std::make_pair(size, size));
        }
    }
}

TEST_F(DirectTransferTest, ChunksInAnyOrderThatCoverTheFileLandItWhole)
{
    // In the third case bytes 0 to 3 and 8 to 9 stand apart until the chunk at 4 fills the gap
    // between them exactly. Arrival order must affect neither the coverage check nor the content.
    const struct
    {
        const char* name;
        std::vector<std::pair<qint64, QByteArray>> chunks;
    } cases[] = {
        { "in order", { { 0, "abcd" }, { 4, "efgh" }, { 8, "ij" } } },
        { "last first", { { 8, "ij" }, { 4, "efgh" }, { 0, "abcd" } } },
        { "the middle last, between two", { { 0, "abcd" }, { 8, "ij" }, { 4, "efgh" } } },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        QTemporaryDir into(folder.path() + "/case-XXXXXX");
        auto receive = receiveInBackground(into.filePath("out.bin"));
        RawSender sender(endpoint());
        sender.send({ { "command", "file_metadata" }, { "filename", "out.bin" }, { "size", 10 } });
        ASSERT_EQ(sender.finalAnswer(), (QJsonObject { { "status", "ok" } }));
        for (const auto& [offset, bytes] : each.chunks)
            sender.sendChunk(offset, bytes);
        sender.send({ { "command", "file_end" }, { "size", 10 } });
        EXPECT_EQ(sender.finalAnswer(), (QJsonObject { { "status", "received" } }));
        const auto landed = finish(receive);
        ASSERT_TRUE(landed) << landed.error().description().toStdString();
        EXPECT_EQ(test::fileContents(*landed, "<unreadable>"), "abcdefghij");
    }
}

// One-byte chunks go to the even offsets 0, 2, 4 and so on up to 131072, so an untouched byte lies
// between any two and no two can be merged. The declared size of 131074 has room for them all,
// which leaves the number of separate places as the only reason to fail.
TEST_F(DirectTransferTest, ASenderScatteringTinyChunksIsStoppedBeforeTheReceiverKeepsARecordOfEach)
{
    // One more than the 65536 places the receiver accepts.
    constexpr qint64 places = 65537;
    auto receive = receiveInBackground(path("out.bin"), 0, quick);
    RawSender sender(endpoint());
    sender.send({ { "command", "file_metadata" }, { "filename", "out.bin" }, { "size", 2 * places } });
    ASSERT_EQ(sender.finalAnswer(), (QJsonObject { { "status", "ok" } }));
    for (qint64 place = 0; place < places; ++place)
        sender.sendChunk(2 * place, "x");
    // No file_end has been sent, so the receive must fail on the chunks themselves.
    const auto result = finish(receive);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().description(), "Transfer failed: chunks scattered over more than 65536 places");
    EXPECT_TRUE(entries(folder.path()).isEmpty()) << entries(folder.path()).join(", ").toStdString();
}

TEST_F(DirectTransferTest, AFileLandsAtAFreeNameAndNothingIsReplaced)
{
    const QByteArray content = pattern(600000, 'k');
    ASSERT_TRUE(QDir(folder.path()).mkdir("in"));
    ASSERT_TRUE(write(path("report.pdf"), content));
    // The wanted name and the name a part file would take from it are both occupied. The receive
    // must avoid both and leave their contents as they are.
    ASSERT_TRUE(write(path("in/report.pdf"), "mine"));
    ASSERT_TRUE(write(path("in/report.pdf.part"), "also mine"));

    auto receive = receiveInBackground(path("in/report.pdf"), content.size());
    auto send = sendInBackground(path("report.pdf"));
    EXPECT_TRUE(finish(send));
    const auto landed = finish(receive);
    ASSERT_TRUE(landed) << landed.error().description().toStdString();
    EXPECT_EQ(*landed, path("in/report (1).pdf"));
    EXPECT_EQ(test::fileContents(*landed, "<unreadable>"), content);
    EXPECT_EQ(test::fileContents(path("in/report.pdf"), "<unreadable>"), "mine");
    EXPECT_EQ(test::fileContents(path("in/report.pdf.part"), "<unreadable>"), "also mine");
    EXPECT_EQ(entries(path("in")), (QStringList { "report (1).pdf", "report.pdf", "report.pdf.part" }));
    // Both ends run in this process and write to the same log, so one file shows the receiver's
    // confirmation and the sender's final reply.
    EXPECT_TRUE(transferLog().contains("recv: confirmed 600000 bytes"));
    EXPECT_TRUE(transferLog().contains(R"(send: final reply {"status":"received"})"));
    std::lock_guard guard(progressLock);
    EXPECT_EQ(receiverProgress.back(), std::make_pair(qint64(600000), qint64(600000)));
}

TEST_F(DirectTransferTest, AnEmptyFileIsConfirmedAtOnce)
{
    ASSERT_TRUE(write(path("empty.txt"), {}));
    // The expected size is left at its default of 0, which accepts whatever size the metadata
    // declares; other tests here declare 10 or 20 bytes under the same default.
    auto receive = receiveInBackground(path("landed.txt"));
    auto send = sendInBackground(path("empty.txt"));
    EXPECT_TRUE(finish(send));
    const auto landed = finish(receive);
    ASSERT_TRUE(landed);
    EXPECT_EQ(QFileInfo(*landed).size(), 0);
    std::lock_guard guard(progressLock);
    // Exactly one report is expected. It must come even though there is no chunk to trigger it, or
    // a listener would hear nothing about the file.
    EXPECT_EQ(senderProgress, (std::vector<std::pair<qint64, qint64>> { { 0, 0 } }));
}

TEST_F(DirectTransferTest, AFileEndBeforeTheLastChunkIsConfirmedAfterIt)
{
    auto receive = receiveInBackground(path("out.bin"));
    RawSender sender(endpoint());
    sender.send({ { "command", "file_metadata" }, { "filename", "out.bin" }, { "size", 20 }, { "num_streams", 1 } });
    ASSERT_EQ(sender.finalAnswer(), (QJsonObject { { "status", "ok" } }));
    sender.sendChunk(0, "0123456789");
    // Only 10 of the 20 declared bytes have been sent. The receiver must remember this end instead
    // of judging the size now, and confirm once the second chunk brings the total to 20.
    sender.send({ { "command", "file_end" }, { "size", 20 } });
    sender.sendChunk(10, "abcdefghij");
    EXPECT_EQ(sender.finalAnswer(), (QJsonObject { { "status", "received" } }));
    const auto landed = finish(receive);
    ASSERT_TRUE(landed);
    EXPECT_EQ(test::fileContents(*landed, "<unreadable>"), "0123456789abcdefghij");
}

TEST_F(DirectTransferTest, TheReceiverAcknowledgesWhileTheSenderPausesBetweenChunks)
{
    auto receive = receiveInBackground(path("out.bin"));
    RawSender sender(endpoint());
    sender.send({ { "command", "file_metadata" }, { "filename", "out.bin" }, { "size", 20 } });
    ASSERT_EQ(sender.finalAnswer(), (QJsonObject { { "status", "ok" } }));
    // The sender waits for an acknowledgement of each chunk before the next: a receiver that never acknowledges
    // leaves it waiting here.
    const auto acknowledged = [&](qint64 count) {
        // Other answers and other counts are skipped until the exact one turns up. The loop gives
        // up when answer() comes back empty.
        while (const auto answer = sender.answer()) {
            if (answer->value("command") == "progress_ack" && answer->value("received").toInteger() == count)
                return true;
        }
        return false;
    };
    sender.sendChunk(0, "0123456789");
    EXPECT_TRUE(acknowledged(10));
    sender.sendChunk(10, "abcdefghij");
    EXPECT_TRUE(acknowledged(20));
    sender.send({ { "command", "file_end" }, { "size", 20 } });
    EXPECT_EQ(sender.finalAnswer(), (QJsonObject { { "status", "received" } }));
    EXPECT_TRUE(finish(receive));
}

TEST_F(DirectTransferTest, BadSendersFailTheReceiveAndLeaveNoPartFile)
{
    // Each case acts after metadata that declares 10 bytes. An answer of nullopt means that the
    // reply is not checked, not that there is none. At the largest offset, adding the chunk's
    // length would overflow a qint64, yet the failure must still be the ordinary one for running
    // past the end.
    const struct
    {
        const char* name;
        qint64 expectedSize;
        std::function<void(RawSender&)> act;
        std::optional<QJsonObject> answer;
        QString failure;
    } cases[] = {
        { "duplicate chunk", 0,
            [](RawSender& sender) {
                sender.sendChunk(0, "0123456789");
                // The repeat raises the count to 20 although the bytes covered stay at 10, so the
                // size check at file_end fails.
                sender.sendChunk(0, "0123456789");
                sender.send({ { "command", "file_end" }, { "size", 10 } });
            },
            QJsonObject { { "status", "error" }, { "error", "Size mismatch: got 20, expected 10" } },
            "Transfer failed: size mismatch: got 20, expected 10" },
        { "chunks that overlap and leave a hole with the count matching", 0,
            [](RawSender& sender) {
                sender.sendChunk(0, "01234567");
                // The lengths 8 and 2 add up to the declared 10, but bytes 6 and 7 come twice and
                // 8 and 9 are missing. Counting alone would accept this; only the 8 bytes actually
                // covered give it away.
                sender.sendChunk(6, "ab");
                sender.send({ { "command", "file_end" }, { "size", 10 } });
            },
            QJsonObject {
                { "status", "error" }, { "error", "Size mismatch: chunks overlapped, 8 of 10 bytes arrived" } },
            "Transfer failed: size mismatch: chunks overlapped, 8 of 10 bytes arrived" },
        { "file end with another count", 0,
            [](RawSender& sender) {
                sender.sendChunk(0, "0123456789");
                // The data is complete, and the 9 given here is what fails. The message names the
                // bytes received and the size from the metadata, hence 10 and 10.
                sender.send({ { "command", "file_end" }, { "size", 9 } });
            },
            QJsonObject { { "status", "error" }, { "error", "Size mismatch: got 10, expected 10" } },
            "Transfer failed: size mismatch: got 10, expected 10" },
        { "chunk past the end", 0, [](RawSender& sender) { sender.sendChunk(5, "0123456789"); }, std::nullopt,
            "Transfer failed: chunk at 5 runs past the declared 10 bytes" },
        { "chunk at the largest offset", 0,
            [](RawSender& sender) { sender.sendChunk(std::numeric_limits<qint64>::max(), "x"); }, std::nullopt,
            "Transfer failed: chunk at 9223372036854775807 runs past the declared 10 bytes" },
        { "malformed chunk", 0,
            [](RawSender& sender) {
                // This header carries no offset, so there is no telling where the byte belongs.
                sender.sendFrames({ RawPeer::json({ { "command", "file_chunk" } }), "x" });
            },
            std::nullopt, "Transfer failed: malformed chunk" },
        { "second metadata", 0,
            [](RawSender& sender) {
                // The size repeats the accepted one, so the frame is refused for coming a second
                // time and not for what it says.
                sender.send({ { "command", "file_metadata" }, { "size", 10 } });
            },
            std::nullopt, "Transfer failed: unexpected control frame" },
        { "silent after a chunk", 0, [](RawSender& sender) { sender.sendChunk(0, "01234"); }, std::nullopt,
            "The receiver stopped responding." },
        { "size other than requested", 100, [](RawSender&) {},
            QJsonObject { { "status", "error" }, { "error", "Size does not match the request: 10 vs 100" } },
            "Transfer failed: declared 10 bytes, the request said 100" },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        QTemporaryDir into(folder.path() + "/case-XXXXXX");
        auto receive = receiveInBackground(into.filePath("out.bin"), each.expectedSize, quick);
        RawSender sender(endpoint());
        sender.send({ { "command", "file_metadata" }, { "filename", "out.bin" }, { "size", 10 } });
        // When the sizes disagree, the first status is the refusal itself. Reading it here would
        // take it away from the check further down.
        if (each.expectedSize == 0) {
            ASSERT_EQ(sender.finalAnswer(), (QJsonObject { { "status", "ok" } }));
        }
        each.act(sender);
        const auto result = finish(receive);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().description(), each.failure);
        if (each.answer) {
            EXPECT_EQ(sender.finalAnswer(), each.answer);
        }
        // The raw sender reads nothing from disk, so any entry here was left by the receive.
        EXPECT_TRUE(entries(into.path()).isEmpty()) << entries(into.path()).join(", ").toStdString();
    }
    // Repeated chunks count past the size; the progress shown stops at it.
    std::lock_guard guard(progressLock);
    for (const auto& [done, total] : receiverProgress)
        EXPECT_LE(done, total);
}

TEST_F(DirectTransferTest, AFileThatCannotBeStoredIsAnsweredWithAnErrorNotReceived)
{
    ASSERT_TRUE(QDir(folder.path()).mkdir("in"));
    auto receive = receiveInBackground(path("in/out.bin"));
    RawSender sender(endpoint());
    sender.send({ { "command", "file_metadata" }, { "filename", "out.bin" }, { "size", 10 } });
    ASSERT_EQ(sender.finalAnswer(), (QJsonObject { { "status", "ok" } }));
    // The part file vanishes under the receive, so it cannot be moved into place. The receiver makes it
    // just after its answer.
    ASSERT_TRUE(test::waitUntil([&] { return entries(path("in")) == QStringList { "out.bin.part" }; }));
    ASSERT_TRUE(QFile::remove(path("in/out.bin.part")));
    sender.sendChunk(0, "0123456789");
    sender.send({ { "command", "file_end" }, { "size", 10 } });
    // All 10 bytes arrived and matched, yet the answer is an error: received may be sent only once
    // the file is in its place, because the sender takes it as final.
    EXPECT_EQ(sender.finalAnswer(),
        (QJsonObject {
            { "status", "error" }, { "error", "The file could not be stored: No such file or directory" } }));
    const auto result = finish(receive);
    ASSERT_FALSE(result);
    // A code of its own separates a storage failure on this side from a fault in the transfer, and
    // the description built from it asks for a new send.
    EXPECT_EQ(result.error().code, Code::notStored);
    EXPECT_TRUE(result.error().description().contains("No such file or directory"));
    EXPECT_TRUE(result.error().description().endsWith("ask the sender to send it again."));
    EXPECT_TRUE(entries(path("in")).isEmpty());
}

TEST_F(DirectTransferTest, OnlyTheConsentedSendersConnectionAddsToTheFile)
{
    auto receive = receiveInBackground(path("out.bin"));
    // Same metadata from another address: the connection is closed before any of it is read, and never answered.
    RawSender stranger(endpoint(), LoopbackRange::ofThisProcess().tunnelAddress(9),
        ZMQ_EVENT_HANDSHAKE_SUCCEEDED | ZMQ_EVENT_DISCONNECTED);
    stranger.send({ { "command", "file_metadata" }, { "filename", "evil.bin" }, { "size", 10 } });
    // The handshake event is watched too, so a disconnect as the first event shows that the
    // connection ended before its handshake had succeeded.
    EXPECT_EQ(stranger.nextEvent(), ZMQ_EVENT_DISCONNECTED);
    EXPECT_FALSE(stranger.answer(300));

    RawSender sender(endpoint());
    sender.send({ { "command", "file_metadata" }, { "filename", "out.bin" }, { "size", 10 } });
    ASSERT_EQ(sender.finalAnswer(), (QJsonObject { { "status", "ok" } }));
    // A second connection from the right address injects bytes and an end: ignored, not fatal.
    RawSender injector(endpoint());
    // Ten bytes and an end would complete the file on their own if they counted. The address is
    // the right one, so the receiver has to tell the two senders apart by connection.
    injector.sendChunk(0, "XXXXXXXXXX");
    injector.send({ { "command", "file_end" }, { "size", 10 } });
    injector.send({ { "command", "bogus" } });
    sender.sendChunk(0, "0123456789");
    sender.send({ { "command", "file_end" }, { "size", 10 } });
    EXPECT_EQ(sender.finalAnswer(), (QJsonObject { { "status", "received" } }));
    const auto landed = finish(receive);
    ASSERT_TRUE(landed);
    EXPECT_EQ(test::fileContents(*landed, "<unreadable>"), "0123456789");
    // Being ignored also means getting no reply, not even to the unknown command.
    EXPECT_FALSE(injector.answer(100));
}

TEST_F(DirectTransferTest, AFrameLargerThanAChunkAndItsHeaderDisconnectsTheSenderUnread)
{
    // The limit is a chunk plus 64 KiB for its header, and this goes one byte past it: 262144 +
    // 65536 + 1 = 327681. The declared size below covers both chunks, so the size check cannot be
    // what refuses the second one.
    const qint64 oversized = DirectTransfer::chunkBytes + 64 * 1024 + 1;
    const qint64 size = DirectTransfer::chunkBytes + oversized;
    // Returns a copy taken under the lock, so the wait below can poll it without holding up the
    // receiver's callback.
    const auto progress = [&] {
        std::lock_guard guard(progressLock);
        return receiverProgress;
    };
    auto receive = receiveInBackground(path("out.bin"));
    RawSender sender(endpoint(), {}, ZMQ_EVENT_DISCONNECTED);
    sender.send({ { "command", "file_metadata" }, { "filename", "out.bin" }, { "size", size } });
    ASSERT_EQ(sender.finalAnswer(), (QJsonObject { { "status", "ok" } }));
    // A whole chunk is welcome; a frame past the limit ends the connection before it is kept.
    sender.sendChunk(0, pattern(DirectTransfer::chunkBytes));
    // The first chunk must be counted before the oversized frame ends the connection, or the
    // single progress entry expected at the end might be missing.
    ASSERT_TRUE(test::waitUntil([&] { return !progress().empty(); }));
    sender.sendChunk(DirectTransfer::chunkBytes, pattern(oversized));
    EXPECT_TRUE(sender.awaitEvent(ZMQ_EVENT_DISCONNECTED));
    // Losing the connection does not end the receive by itself, so the test cancels it. The
    // cancelled code below confirms that the oversized frame was not what failed it.
    receiverCancelled = true;
    const auto result = finish(receive);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, Code::cancelled);
    // One entry, for the whole chunk: nothing of the oversized frame reached the count.
    EXPECT_EQ(progress(), (std::vector<std::pair<qint64, qint64>> { { DirectTransfer::chunkBytes, size } }));
    EXPECT_TRUE(entries(folder.path()).isEmpty()) << entries(folder.path()).join(", ").toStdString();
}

TEST_F(DirectTransferTest, TheReceiverStopsOnCancellationInEitherWait)
{
    for (const bool duringData : { false, true }) {
        SCOPED_TRACE(duringData ? "during the data" : "during the metadata wait");
        QTemporaryDir into(folder.path() + "/case-XXXXXX");
        // The flag belongs to the fixture and is still set from the first round; the second
        // receive would otherwise stop at once.
        receiverCancelled = false;
        auto receive = receiveInBackground(into.filePath("out.bin"));
        RawSender sender(endpoint());
        if (duringData) {
            sender.send({ { "command", "file_metadata" }, { "size", 20 } });
            ASSERT_EQ(sender.finalAnswer(), (QJsonObject { { "status", "ok" } }));
            sender.sendChunk(0, "0123456789");
            // Progress shows that the chunk has been taken in, so the cancellation falls in the
            // wait for more data and not in an earlier step.
            ASSERT_TRUE(test::waitUntil([&] {
                std::lock_guard guard(progressLock);
                return !receiverProgress.empty();
            }));
        }
        receiverCancelled = true;
        const auto result = finish(receive);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, Code::cancelled);
        EXPECT_TRUE(entries(into.path()).isEmpty());
    }
}

TEST_F(DirectTransferTest, TheSenderStopsOnCancellationInEitherWait)
{
    // No round ever sends a received status, so the send cannot succeed before the cancellation
    // reaches it.
    ASSERT_TRUE(write(path("big.bin"), pattern(4 * DirectTransfer::chunkBytes)));
    for (const bool afterMetadata : { false, true }) {
        SCOPED_TRACE(afterMetadata ? "after the metadata" : "waiting for the metadata answer");
        // A new object for each round keeps the first cancellation out of the second. The task
        // holds it by reference, so it is declared before the future, whose destructor waits for
        // the task.
        TransferCancellation cancellation;
        RawReceiver receiver(endpoint());
        auto send = std::async(std::launch::async,
            [&] { return DirectTransfer::send(path("big.bin"), address, DirectTransfer::port, cancellation, {}); });
        // Once the metadata is here, the sender has announced the file and has no answer yet,
        // which is the first of the two waits.
        const auto metadata = receiver.receive();
        ASSERT_TRUE(metadata);
        if (afterMetadata)
            receiver.reply(metadata->front(), { { "status", "ok" } });
        cancellation.cancel();
        const auto result = finish(send);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, Code::cancelled);
    }
}

TEST_F(DirectTransferTest, ASourceThatCannotBeReadFailsBeforeTheReceiverHearsOfIt)
{
    ASSERT_TRUE(QDir(folder.path()).mkdir("folder"));
    const struct
    {
        const char* name;
        const char* failure;
    } cases[] = {
        { "missing.bin", "No such file or directory" },
        { "folder", "Is a directory" },
    };
    // One receiver serves both cases and stays silent, so an announcement from either would turn
    // up in the check at the end of the loop.
    RawReceiver receiver(endpoint());
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // With the receiver silent, a send that announced the file would wait out the metadata answer instead.
        auto send = sendInBackground(path(each.name), quick);
        const auto result = finish(send);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), (DirectTransferError { Code::unreadable, each.failure }));
        EXPECT_TRUE(result.error().description().contains(each.failure));
        EXPECT_TRUE(result.error().description().endsWith("then send it again."));
        // send() has returned: nothing of its could still be on the way.
        EXPECT_FALSE(receiver.receive(0));
    }
}

TEST_F(DirectTransferTest, ASilentReceiverIsTakenForAnOlderClient)
{
    ASSERT_TRUE(write(path("report.pdf"), pattern(1000)));
    RawReceiver receiver(endpoint());
    auto send = sendInBackground(path("report.pdf"), quick);
    const auto metadata = receiver.receive();
    ASSERT_TRUE(metadata);
    receiver.reply(metadata->front(), { { "status", "ok" } });
    // Everything the sender sends until it gives up.
    int fileEnds = 0;
    // Draining and polling alternate, so frames are counted for as long as the sender keeps
    // trying. The 50 ms limit on each receive lets the loop notice that the send has ended.
    while (send.wait_for(0s) != std::future_status::ready) {
        if (const auto message = receiver.receive(50))
            fileEnds += RawPeer::object(message->back()).value("command") == "file_end" ? 1 : 0;
    }
    const auto result = finish(send);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().description(),
        "The receiver rejected the transfer: the receiver accepted the file but acknowledged no data — it may be "
        "running an older client");
    // One file_end and at least one repeat, which agrees with the second attempt in the log.
    EXPECT_GE(fileEnds, 2);
    EXPECT_TRUE(transferLog().contains("send: file_end unanswered, re-sent (attempt 2)"));
}

TEST_F(DirectTransferTest, ARefusedMetadataIsARejection)
{
    ASSERT_TRUE(write(path("report.pdf"), pattern(10)));
    RawReceiver receiver(endpoint());
    auto send = sendInBackground(path("report.pdf"));
    const auto metadata = receiver.receive();
    ASSERT_TRUE(metadata);
    // An acknowledgement before the metadata answer must be passed over: it is neither consent nor
    // refusal, and the sender has to go on waiting for the status that follows.
    receiver.reply(metadata->front(), { { "command", "progress_ack" }, { "received", 0 } });
    receiver.reply(metadata->front(), { { "status", "error" }, { "error", "Invalid size" } });
    const auto result = finish(send);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (DirectTransferError { Code::rejected, "Invalid size" }));
}

TEST(ReceiverAnswersTest, ProgressIsWhatTheReceiverConfirmedButNeverMoreThanWasSent)
{
    // Progress is the largest valid acknowledgement, capped at what was sent: 250 then 100 with
    // 300 sent shows 250, and 1000 shows 300. Without a usable count, as with the text "200", the
    // bytes sent are shown instead.
    const struct
    {
        const char* name;
        std::vector<QJsonObject> answers;
        qint64 sent;
        qint64 shown;
    } cases[] = {
        { "nothing acknowledged yet: what was sent", {}, 300, 300 },
        { "acknowledged", { { { "command", "progress_ack" }, { "received", 200 } } }, 300, 200 },
        { "the largest acknowledgement counts",
            { { { "command", "progress_ack" }, { "received", 250 } },
                { { "command", "progress_ack" }, { "received", 100 } } },
            300, 250 },
        { "more than was sent", { { { "command", "progress_ack" }, { "received", 1000 } } }, 300, 300 },
        { "the largest count",
            { { { "command", "progress_ack" }, { "received", std::numeric_limits<qint64>::max() } } }, 300, 300 },
        { "a count that is no integer", { { { "command", "progress_ack" }, { "received", "200" } } }, 300, 300 },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        DirectTransfer::ReceiverAnswers answers;
        for (const QJsonObject& answer : each.answers) {
            // An acknowledgement must not be taken for the answer that ends the transfer.
            EXPECT_FALSE(answers.read(answer));
        }
        EXPECT_EQ(answers.progress(each.sent, 1000), each.shown);
    }
}

TEST(DirectTransferNamesTest, UniqueNameTakesTheFirstFreeNumber)
{
    QTemporaryDir folder;
    for (const char* taken : { "report.pdf", "report (1).pdf", "notes", "archive.tar.gz", ".profile" }) {
        ASSERT_TRUE(write(folder.filePath(taken), "x"));
    }
    // The link's target does not exist. A check that follows links would call link.txt free, but
    // the name is taken and must be skipped like the others.
    ASSERT_TRUE(QFile::link(folder.filePath("nowhere"), folder.filePath("link.txt")));
    // The number goes before the last suffix, so archive.tar.gz becomes archive.tar (1).gz. The
    // leading dot of .profile starts no suffix, so there the number goes at the end. A free name
    // comes back unchanged.
    const struct
    {
        const char* given;
        const char* free;
    } cases[] = {
        { "report.pdf", "report (2).pdf" },
        { "notes", "notes (1)" },
        { "archive.tar.gz", "archive.tar (1).gz" },
        { ".profile", ".profile (1)" },
        { "link.txt", "link (1).txt" },
        { "fresh.txt", "fresh.txt" },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.given);
        EXPECT_EQ(DirectTransfer::uniqueName(folder.filePath(each.given)), folder.filePath(each.free));
    }
}

TEST(TimestampedLogTest, LinesAreAppendedAndAFullFileRotatesOnce)
{
    QTemporaryDir folder;
    const QString log = folder.filePath("qkd_transfer.log");
    ASSERT_TRUE(write(log, "kept\n"));
    TimestampedLog::append(log, "first");
    const QStringList lines = QString::fromUtf8(test::fileContents(log, "<unreadable>")).split('\n');
    // The existing line, the new one, and the empty text after the last newline: three parts,
    // which proves that the append ended its line.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "kept");
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ first$)").match(lines[1]).hasMatch())
        << lines[1].toStdString();

    // A file of exactly rotationBytes is already full, so the next append must rotate it.
    const QByteArray full(TimestampedLog::rotationBytes, 'x');
    ASSERT_TRUE(write(log, full));
    // An earlier rotated file is in the way. It has to be replaced by the full log, so a single
    // older generation is kept.
    ASSERT_TRUE(write(log + ".1", "older"));
    TimestampedLog::append(log, "second");
    EXPECT_EQ(test::fileContents(log + ".1", "<unreadable>"), full);
    EXPECT_TRUE(test::fileContents(log, "<unreadable>").endsWith(" second\n"));
    // A timestamp of 20 characters, a space, the word and a newline make 28 bytes, so anything
    // near the limit would mean that the old content had stayed.
    EXPECT_LT(QFileInfo(log).size(), 100);
}
