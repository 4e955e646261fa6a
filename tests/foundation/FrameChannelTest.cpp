// The framing channel against a real QLocalServer peer on the test's main thread. Blocking calls run on
// worker threads while the main thread serves the peer; the channel reads on a thread of its own.

#include "ZarvoFoundation/FrameChannel.h"
#include "ZarvoRootService/DescriptorServer.h"

#include "TestSupport.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>

#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace zarvo::test {
namespace {

using Code = ChannelError::Code;

// The other end: accepts connections, admits each at once as the root services do (unless told not to)
// and records the frames each one sends; the test answers by hand.
class Peer final
{
public:
    // With admits false the connection stays silent until the test itself sends the first frame,
    // which lets a test choose the service's verdict. The name becomes the socket file's name, so
    // two peers alive at the same time need different names.
    explicit Peer(const QString& name = QStringLiteral("peer"), bool admits = true)
        : m_path(processRoot() + QLatin1Char('/') + name + QStringLiteral(".sock"))
    {
        // A socket file left at this path, say by a run that crashed, would make listen() fail
        // because the address is in use.
        QLocalServer::removeServer(m_path);
        EXPECT_TRUE(m_server.listen(m_path)) << m_server.errorString().toStdString();
        QObject::connect(&m_server, &QLocalServer::newConnection, [this, admits] {
            // Several connections may be waiting by the time the signal is handled, so the loop
            // takes them until the server returns null.
            while (QLocalSocket* socket = m_server.nextPendingConnection()) {
                m_sockets.append(socket);
                if (admits) {
                    socket->write(*encodeFrame(encodeAdmittedFrame()));
                    socket->flush();
                }
                // Each connection gets a reader of its own, held by the lambda: a frame may arrive
                // over several readyRead signals, so its first bytes must be kept between them and
                // must not mix with those of another connection.
                auto reader = std::make_shared<FrameReader>();
                QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, reader] {
                    reader->append(socket->readAll());
                    // One read may bring several frames or part of one. The loop ends when the
                    // reader wants more bytes (a value holding no frame) or reports a broken
                    // stream (an error); in both cases the connection stays open on this side.
                    while (true) {
                        const auto frame = reader->next();
                        if (!frame || !*frame)
                            return;
                        // Frames of all connections go into one list in order of arrival, so
                        // waitForFrames() counts them together.
                        m_received.append(**frame);
                    }
                });
            }
        });
    }

    QString path() const { return m_path; }
    QLocalServer& server() { return m_server; }
    const QList<QJsonObject>& received() const { return m_received; }
    int connections() const { return static_cast<int>(m_sockets.size()); }

    // Null before the first connection, and null again if the newest socket has been deleted, as
    // the list holds QPointers.
    QLocalSocket* latest() { return m_sockets.isEmpty() ? nullptr : m_sockets.last().data(); }
    bool waitForConnection()
    {
        return waitUntil([this] { return latest() != nullptr; });
    }
    // The count is a total since the peer was made, not a number of new frames: a test that has
    // already seen one frame waits for 2 to get the next.
    bool waitForFrames(int count)
    {
        return waitUntil([&] { return m_received.size() >= count; });
    }

    // Takes raw bytes, so a test can send a header or body that encodeFrame() would not produce. A
    // connection must exist, because latest() is dereferenced unchecked. The flush hands the bytes
    // to the system now instead of at the next turn of the event loop, which matters when the test
    // closes the socket right after.
    void write(const QByteArray& bytes)
    {
        latest()->write(bytes);
        latest()->flush();
    }
    void send(const QJsonObject& frame) { write(*encodeFrame(frame)); }

private:
    QString m_path;
    QLocalServer m_server;
    // The server owns the sockets as their parent; QPointer turns null when one is deleted instead
    // of dangling.
    QList<QPointer<QLocalSocket>> m_sockets;
    QList<QJsonObject> m_received;
};

// What a channel emits, received on the main thread.
class Signals final : public QObject
{
public:
    // With this object as the context, Qt runs both lambdas on the thread it lives on, the main
    // one. The lists therefore need no lock, but a signal emitted on the reading thread shows up
    // in them only after the main thread has run its event loop.
    explicit Signals(FrameChannel& channel)
    {
        connect(
            &channel, &FrameChannel::frameReceived, this, [this](const QJsonObject& frame) { frames.append(frame); });
        connect(&channel, &FrameChannel::closed, this, [this](const ChannelError& reason) { closes.append(reason); });
    }

    QList<QJsonObject> frames;
    QList<ChannelError> closes;
};

// Runs the job on a worker thread and serves the main thread's event loop until it is done.
template <typename Job> auto offMainThread(Job job)
{
    // The async policy is required: a deferred job would not start until get(), so the wait below
    // could not succeed, and it would then run on the main thread and block the peer it is waiting
    // for.
    auto future = std::async(std::launch::async, std::move(job));
    // If this wait runs out the test is marked failed, yet get() still blocks until the job
    // returns, so jobs carry time limits of their own.
    EXPECT_TRUE(waitUntil([&] { return future.wait_for(0s) == std::future_status::ready; }));
    return future.get();
}

// For calls that must overlap with what the test does next. The future's destructor waits for the
// job, so a future declared after the channel its job uses is finished before that channel is
// destroyed.
template <typename Job> auto startOffMainThread(Job job)
{
    return std::async(std::launch::async, std::move(job));
}

template <typename T> bool isReady(std::future<T>& future)
{
    return future.wait_for(0s) == std::future_status::ready;
}

// Waits for both ends: the channel reports the connection, and the peer has accepted it, so
// callers may use latest(), send() and write() at once. The first wait runs on a worker because
// the main thread has to accept the connection meanwhile. The limit is the channel's frame size
// limit, which some tests set low.
std::unique_ptr<FrameChannel> connectedChannel(Peer& peer, qsizetype limit = maxFrameSize)
{
    auto channel = std::make_unique<FrameChannel>(QStringLiteral("FrameChannelTest"), limit);
    channel->connectToServer(peer.path());
    EXPECT_TRUE(offMainThread([&] { return channel->waitForConnected(5s).has_value(); }));
    EXPECT_TRUE(peer.waitForConnection());
    return channel;
}

// Carries no id: the channel adds one when the request is made.
QJsonObject request(const QString& method)
{
    return { { "method", method } };
}

TEST(FrameChannelTest, NumbersRequestsAndMatchesRepliesThatArriveOutOfOrder)
{
    Peer peer;
    const auto channel = connectedChannel(peer);
    // Kept in the order the calls were started, which need not be the order in which they get
    // their ids.
    std::vector<std::future<FrameChannel::Reply>> calls;
    for (const char* method : { "a", "b", "c" })
        calls.push_back(startOffMainThread([&channel, method] { return channel->call(request(method), 10s); }));
    ASSERT_TRUE(peer.waitForFrames(3));

    QList<double> ids;
    for (const QJsonObject& frame : peer.received())
        ids << frame.value("id").toDouble();
    // The three workers race for their ids, so "c" may well be number 1. Sorting checks that 1, 2
    // and 3 were each given once without assuming who got which.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (QList<double> { 1, 2, 3 }));
    // Answered last to first, each with its request's method.
    for (qsizetype index = peer.received().size() - 1; index >= 0; --index) {
        const QJsonObject& frame = peer.received()[index];
        // The echo names the method of the request that carried this id, so a reply handed to the
        // wrong caller is noticed below.
        peer.send({ { "id", frame.value("id") }, { "echo", frame.value("method") } });
    }
    ASSERT_TRUE(waitUntil([&] { return std::all_of(calls.begin(), calls.end(), [](auto& c) { return isReady(c); }); }));
    const char* methods[] = { "a", "b", "c" };
    for (std::size_t index = 0; index < calls.size(); ++index) {
        const auto reply = calls[index].get();
        ASSERT_TRUE(reply.has_value()) << reply.error().description().toStdString();
        // If "c" was given id 1, the reply with id 1 has to end calls[2], whatever the order of
        // ids and answers.
        EXPECT_EQ(reply->value("echo").toString(), QString::fromLatin1(methods[index]));
    }
    EXPECT_EQ(channel->pendingRequests(), 0u);
    EXPECT_TRUE(channel->isOpen());
}

// The client channels of one name read on one thread, side by side and one after another; another name has its own,
// and the thread ends with the last channel of its name.
TEST(FrameChannelTest, ClientChannelsOfOneNameShareOneThreadThatEndsWithTheLast)
{
    Peer peer;
    // Finds the thread a channel reads on by having the peer push a frame to it. The peer sends to
    // its newest connection, so this works just for the channel connected last.
    const auto readingThread = [&](FrameChannel& channel) {
        QPointer<QThread> reader;
        // A direct connection runs the lambda on the thread that emits the signal; a queued one
        // would report the main thread for every channel.
        QObject::connect(
            &channel, &FrameChannel::frameReceived, &channel,
            [&reader](const QJsonObject&) { reader = QThread::currentThread(); }, Qt::DirectConnection);
        peer.send({ { "event", "ping" } });
        EXPECT_TRUE(waitUntil([&] { return !reader.isNull(); }));
        return reader;
    };
    auto first = connectedChannel(peer);
    const QPointer<QThread> shared = readingThread(*first);
    ASSERT_FALSE(shared.isNull());
    EXPECT_NE(shared.data(), QThread::currentThread());
    auto second = connectedChannel(peer);
    EXPECT_EQ(readingThread(*second), shared);

    FrameChannel other(QStringLiteral("FrameChannelTestOther"));
    other.connectToServer(peer.path());
    ASSERT_TRUE(offMainThread([&] { return other.waitForConnected(5s).has_value(); }));
    const QPointer<QThread> separate = readingThread(other);
    EXPECT_NE(separate, shared);

    // The second channel still uses the thread, so it has to outlive the first. The QPointer turns
    // null once the QThread object is deleted.
    first.reset();
    EXPECT_FALSE(shared.isNull());
    auto later = connectedChannel(peer);
    // A channel made after the first has gone joins the running thread instead of starting
    // another.
    EXPECT_EQ(readingThread(*later), shared);
    second.reset();
    later.reset();
    // Checked without waiting: the thread must already be gone when the destructor of its last
    // channel returns. The thread of the other name is untouched by that.
    EXPECT_TRUE(shared.isNull());
    EXPECT_FALSE(separate.isNull());
}

TEST(FrameChannelTest, TheFirstRequestOfAConnectionIsWrittenAsTheServicesExpectIt)
{
    // A bare server instead of a Peer, which would decode the frame: here the exact bytes matter,
    // header included.
    QLocalServer server;
    const QString path = processRoot() + "/bytes.sock";
    ASSERT_TRUE(server.listen(path));
    QByteArray bytes;
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        QLocalSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [&bytes, socket] { bytes += socket->readAll(); });
        // The channel holds its request back until it has been admitted, so without this frame no
        // bytes would come.
        socket->write(*encodeFrame(encodeAdmittedFrame()));
        socket->flush();
    });
    FrameChannel channel(QStringLiteral("FrameChannelTest"));
    channel.connectToServer(path);
    // Nobody answers, so the call ends at its 300 ms limit; its result is of no interest here.
    auto call = startOffMainThread([&] { return channel.call(request("status"), 300ms); });
    // As the tunnel client wrote it before: {"id": 1} and the method, keys in order, compact.
    const QByteArray body = R"({"id":1,"method":"status"})";
    // Four bytes of header come before the body. The body has 26 bytes, so the test waits for 30.
    EXPECT_TRUE(waitUntil([&] { return bytes.size() >= body.size() + 4; }));
    // The length is written with its highest byte first: 00 00 00 1A for 26. The three zero bytes
    // are given with their count, as a plain C string would end at the first of them.
    EXPECT_EQ(bytes, QByteArray("\x00\x00\x00", 3) + char(body.size()) + body);
    EXPECT_TRUE(waitUntil([&] { return isReady(call); }));
}

// The service's verdict comes first: the request made at once waits for it, and any other first frame
// closes the channel with the request never written.
TEST(FrameChannelTest, SendsNothingBeforeTheServiceAdmitsIt)
{
    struct Case
    {
        const char* name;
        QJsonObject first;
        bool admitted;
    };
    const Case cases[] = {
        { "admitted", encodeAdmittedFrame(), true },
        { "another frame first", { { "event", "status" } }, false },
        { "admitted as false", { { "admitted", false } }, false },
    };
    int index = 0;
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The peer is told not to admit, so that the first frame the channel sees is the one from
        // the table.
        Peer peer(QStringLiteral("unadmitted-%1").arg(++index), false);
        FrameChannel channel(QStringLiteral("FrameChannelTest"));
        channel.connectToServer(peer.path());
        auto call = startOffMainThread([&] { return channel.call(request("status"), 10s); });
        ASSERT_TRUE(peer.waitForConnection());
        peer.send(testCase.first);
        if (testCase.admitted) {
            ASSERT_TRUE(peer.waitForFrames(1));
            EXPECT_EQ(peer.received().constFirst().value("method").toString(), QStringLiteral("status"));
            // The id can be written out: the channel is new, and its first request is number 1.
            peer.send({ { "id", 1 }, { "ok", true } });
            ASSERT_TRUE(waitUntil([&] { return isReady(call); }));
            EXPECT_TRUE(call.get().has_value());
        } else {
            // Everything the channel wrote is read before the peer sees the connection end.
            ASSERT_TRUE(waitUntil([&] { return peer.latest()->state() == QLocalSocket::UnconnectedState; }));
            EXPECT_TRUE(peer.received().isEmpty());
            ASSERT_TRUE(waitUntil([&] { return isReady(call); }));
            const auto reply = call.get();
            ASSERT_FALSE(reply.has_value());
            // A well-formed JSON object is still a broken frame here, because it is not the
            // admission that has to come first.
            EXPECT_EQ(reply.error().code, Code::brokenFrame);
        }
    }
}

TEST(FrameChannelTest, AReplyThatNeverComesEndsAtTheTimeLimitAndIsForgottenAtOnce)
{
    Peer peer;
    const auto channel = connectedChannel(peer);
    Signals seen(*channel);
    // The steady clock is not moved by changes of the system time, so the lower bound on the wait
    // holds.
    const auto started = std::chrono::steady_clock::now();
    const auto reply = offMainThread([&] { return channel->call(request("silence"), 300ms); });
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().code, Code::timedOut);
    // Looked at right after the call returned: the entry has to be removed by the time-out itself,
    // not by a late reply or by the channel closing.
    EXPECT_EQ(channel->pendingRequests(), 0u);

    // The late reply finds no one and is no pushed frame either; the connection stays and serves the next call.
    peer.send({ { "id", 1 }, { "late", true } });
    auto next = startOffMainThread([&] { return channel->call(request("next"), 10s); });
    // The count includes the "silence" request, so the second frame, the last one, is "next".
    ASSERT_TRUE(peer.waitForFrames(2));
    peer.send({ { "id", peer.received().last().value("id") }, { "ok", true } });
    ASSERT_TRUE(waitUntil([&] { return isReady(next); }));
    EXPECT_EQ(next.get()->value("ok").toBool(), true);
    // Signals from the reading thread wait in the main thread's queue. Without this turn the list
    // could be empty just because a wrongly pushed frame had not been delivered yet.
    QCoreApplication::processEvents();
    EXPECT_TRUE(seen.frames.isEmpty());
    EXPECT_TRUE(channel->isOpen());
}

TEST(FrameChannelTest, APeerThatClosesFailsEveryRequestInFlightWithItsReason)
{
    struct Case
    {
        const char* name;
        std::function<void(Peer&)> close;
        ChannelError expected;
    };
    const Case cases[] = {
        { "hangs up", [](Peer& peer) { peer.latest()->abort(); }, { Code::peerClosed, {} } },
        { "refuses, then hangs up",
            [](Peer& peer) {
                peer.send(encodeRefusalFrame("permission denied: client is not signed: /x"));
                // Unlike abort(), which drops bytes still waiting to be written, this sends them
                // before it closes, so the refusal goes out ahead of the hang-up.
                peer.latest()->disconnectFromServer();
            },
            { Code::refused, "permission denied: client is not signed: /x" } },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Peer peer;
        const auto channel = connectedChannel(peer);
        Signals seen(*channel);
        auto first = startOffMainThread([&] { return channel->call(request("a"), 10s); });
        auto second = startOffMainThread([&] { return channel->call(request("b"), 10s); });
        // Both requests must have reached the peer before it closes, or the test would cover
        // requests not yet written instead of requests in flight.
        ASSERT_TRUE(peer.waitForFrames(2));
        testCase.close(peer);
        ASSERT_TRUE(waitUntil([&] { return isReady(first) && isReady(second); }));
        for (auto* call : { &first, &second }) {
            const auto reply = call->get();
            ASSERT_FALSE(reply.has_value());
            EXPECT_EQ(reply.error().code, testCase.expected.code);
            // The hang-up case leaves its detail empty in the table, and just its code is
            // compared. A refusal must carry the service's text unchanged.
            if (testCase.expected.code == Code::refused) {
                EXPECT_EQ(reply.error(), testCase.expected);
            }
        }
        EXPECT_FALSE(channel->isOpen());
        EXPECT_EQ(channel->pendingRequests(), 0u);
        ASSERT_TRUE(waitUntil([&] { return !seen.closes.isEmpty(); }));
        // A refusal is followed by the end of the stream, and the two together must still give one
        // signal, with the first reason.
        EXPECT_EQ(seen.closes.size(), 1);
        EXPECT_EQ(seen.closes.first().code, testCase.expected.code);
        // Later requests fail at once, with the same reason.
        const auto later = channel->call(request("c"), 10s);
        // That call ran on the main thread, which serves the peer. This works because a closed
        // channel answers without waiting for anyone.
        ASSERT_FALSE(later.has_value());
        EXPECT_EQ(later.error().code, testCase.expected.code);
    }
}

TEST(FrameChannelTest, AnOversizedOrBrokenFrameClosesTheChannel)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        QString detail;
    };
    // Lengths are passed explicitly because the headers contain zero bytes. The first header
    // announces 0x0401, or 1025 bytes, one more than the limit of 1024, and a single byte follows,
    // so the header alone must be enough to refuse it. The last two announce their true lengths, 3
    // and 5, so it is the content that fails.
    const Case cases[] = {
        { "header beyond the limit", QByteArray("\x00\x00\x04\x01{", 5),
            FrameError { FrameError::Code::tooLarge }.description() },
        { "header beyond any limit", QByteArray("\x7f\xff\xff\xff{", 5),
            FrameError { FrameError::Code::tooLarge }.description() },
        { "not JSON", QByteArray("\x00\x00\x00\x03{x}", 7), FrameError { FrameError::Code::malformed }.description() },
        { "not an object", QByteArray("\x00\x00\x00\x05[1,2]", 9),
            FrameError { FrameError::Code::malformed }.description() },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Peer peer;
        const auto channel = connectedChannel(peer, 1024);
        Signals seen(*channel);
        auto call = startOffMainThread([&] { return channel->call(request("a"), 10s); });
        // The request has to be in flight when the broken bytes arrive, so that the test shows a
        // waiting call being ended by them.
        ASSERT_TRUE(peer.waitForFrames(1));
        // The socket may be disconnected or already deleted by the time of the last check; the
        // QPointer allows for both.
        QPointer<QLocalSocket> socket = peer.latest();
        peer.write(testCase.bytes);
        ASSERT_TRUE(waitUntil([&] { return isReady(call); }));
        const auto reply = call.get();
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ(reply.error(), (ChannelError { Code::brokenFrame, testCase.detail }));
        EXPECT_FALSE(channel->isOpen());
        ASSERT_TRUE(waitUntil([&] { return !seen.closes.isEmpty(); }));
        EXPECT_EQ(seen.closes.first().code, Code::brokenFrame);
        // The channel hung up: the peer sees the end of the stream.
        EXPECT_TRUE(waitUntil([&] { return !socket || socket->state() == QLocalSocket::UnconnectedState; }));
    }
}

TEST(FrameChannelTest, AFrameTooLargeToSendIsRefusedAndTheChannelStays)
{
    Peer peer;
    const auto channel = connectedChannel(peer, 64);
    // The limit holds for outgoing frames too: the text alone is 100 bytes, over the 64 this
    // channel allows.
    const auto reply = offMainThread([&] { return channel->call({ { "text", QString(100, 'x') } }, 1s); });
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().code, Code::tooLarge);
    EXPECT_EQ(reply.error().description(), FrameError { FrameError::Code::tooLarge }.description());
    // Nothing of the frame may have been written, or the stream would be out of step; so the
    // connection remains usable and no entry waits for a reply.
    EXPECT_TRUE(channel->isOpen());
    EXPECT_EQ(channel->pendingRequests(), 0u);
}

TEST(FrameChannelTest, PushedFramesArriveAsSignals)
{
    Peer peer;
    const auto channel = connectedChannel(peer);
    Signals seen(*channel);
    // No id at all: a plain event.
    peer.send({ { "event", "status" }, { "status", 3 } });
    // An id this end never gave out is no reply of it.
    peer.send({ { "id", 77 }, { "method", "ping" } });
    ASSERT_TRUE(waitUntil([&] { return seen.frames.size() == 2; }));
    // The order of the signals is the order in which the peer sent the frames.
    EXPECT_EQ(seen.frames[0], (QJsonObject { { "event", "status" }, { "status", 3 } }));
    EXPECT_EQ(seen.frames[1].value("method").toString(), QStringLiteral("ping"));
    EXPECT_TRUE(channel->isOpen());
}

TEST(FrameChannelTest, AnAsynchronousRequestIsAnsweredOnTheOwnersThreadOrAtItsTimeLimit)
{
    Peer peer;
    const auto channel = connectedChannel(peer);
    QList<FrameChannel::Reply> replies;
    QList<QThread*> threads;
    // Runs once for each request, whether it was answered or timed out, and notes the thread it
    // was called on.
    const auto record = [&](const FrameChannel::Reply& reply) {
        replies.append(reply);
        threads.append(QThread::currentThread());
    };
    channel->request(request("answered"), 5s, record);
    channel->request(request("unanswered"), 200ms, record);
    ASSERT_TRUE(peer.waitForFrames(2));
    EXPECT_TRUE(replies.isEmpty());
    // Both requests were made on this thread one after the other, so the first frame received is
    // taken to be "answered".
    peer.send({ { "id", peer.received().first().value("id") }, { "ok", true } });
    // The answer is sent right away while the other request still has its 200 ms to run out, which
    // is why the replies are expected in this order.
    ASSERT_TRUE(waitUntil([&] { return replies.size() == 2; }));
    ASSERT_TRUE(replies[0].has_value());
    EXPECT_EQ(replies[0]->value("ok").toBool(), true);
    ASSERT_FALSE(replies[1].has_value());
    EXPECT_EQ(replies[1].error().code, Code::timedOut);
    // The time-out too is reported on the main thread, which owns the channel, and not on the
    // reading thread.
    EXPECT_EQ(threads, (QList<QThread*> { QThread::currentThread(), QThread::currentThread() }));
    EXPECT_EQ(channel->pendingRequests(), 0u);
}

TEST(FrameChannelTest, ConnectionFailuresSayWhatWasWrong)
{
    // A socket file nobody listens on any more.
    const QString stale = processRoot() + "/stale.sock";
    QFile::remove(stale);
    ASSERT_TRUE(makeStaleSocket(stale));

    struct Case
    {
        const char* name;
        QString path;
        Code expected;
    };
    // The two differ in whether the socket file exists: without a file there is no server to find,
    // while a file without a listener refuses the connection.
    const Case cases[] = {
        { "no socket", processRoot() + "/missing.sock", Code::notFound },
        { "nobody listening", stale, Code::connectionRefused },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        FrameChannel channel(QStringLiteral("FrameChannelTest"));
        // Connected before connectToServer(), so that a failure reported at once is not missed.
        Signals seen(channel);
        channel.connectToServer(testCase.path);
        const auto connected = offMainThread([&] { return channel.waitForConnected(5s); });
        ASSERT_FALSE(connected.has_value());
        EXPECT_EQ(connected.error().code, testCase.expected);
        // The wording of the detail is left open; there just has to be some.
        EXPECT_FALSE(connected.error().detail.isEmpty());
        ASSERT_TRUE(waitUntil([&] { return !seen.closes.isEmpty(); }));
        EXPECT_EQ(seen.closes.first().code, testCase.expected);
    }
}

// The refusal may come and the connection close before, while or after the request is written (the write
// then fails): the reason is read all the same. Many rounds, to meet each order.
TEST(FrameChannelTest, ARefusalIsReadWhetherTheRequestWasWrittenBeforeOrAfterIt)
{
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        Peer peer(QStringLiteral("refusing"));
        auto channel = std::make_unique<FrameChannel>(QStringLiteral("FrameChannelTest"));
        channel->connectToServer(peer.path());
        ASSERT_TRUE(offMainThread([&] { return channel->waitForConnected(5s).has_value(); }));
        ASSERT_TRUE(peer.waitForConnection());
        // Nothing waits for the request to arrive, so the worker's write and the two lines below
        // race, and each round may fall out differently.
        auto call = startOffMainThread([&] { return channel->call(request("status"), 5s); });
        peer.send(encodeRefusalFrame("permission denied: not you"));
        // send() has flushed the refusal, so abort() does not take it back; the channel finds it
        // in the stream ahead of the end.
        peer.latest()->abort();
        ASSERT_TRUE(waitUntil([&] { return isReady(call); }));
        const auto reply = call.get();
        ASSERT_FALSE(reply.has_value());
        // Code::peerClosed or an error from the failed write would mean that the service's reason
        // had been lost.
        EXPECT_EQ(reply.error(), (ChannelError { Code::refused, "permission denied: not you" }));
    }
}

// The services' end: a channel around an accepted socket, on the server's thread.
TEST(FrameChannelTest, AServerChannelDeliversRequestsAndWritesRepliesFromAnyThread)
{
    QList<QJsonObject> requests;
    QList<std::optional<FrameSender>> senders;
    // Held outside the handler so that it outlives the channel it came from, for the last check of
    // the test.
    FrameWriter writer;
    QPointer<FrameChannel> served;
    DescriptorServer server([&](qintptr descriptor) {
        // The server is the parent and so owns the channel. Naming the server in its own
        // initialiser works because the lambda runs later, once a client connects.
        auto* channel = new FrameChannel(descriptor, maxFrameSize, &server);
        (void)channel->send(encodeAdmittedFrame());
        served = channel;
        writer = channel->writer();
        // The channel is the context, so the lambda runs on the thread the channel lives on and
        // may fill the lists without a lock. It then blocks in join() until the reply is handed
        // over, so the writer has to do its work without this thread's event loop.
        QObject::connect(channel, &FrameChannel::requestReceived, channel,
            [&, channel](const QJsonObject& frame, const std::optional<FrameSender>& sender) {
                requests.append(frame);
                senders.append(sender);
                // A reply made on another thread, as the helper's may be.
                std::thread([writer = channel->writer(), id = frame.value("id")] {
                    (void)writer.send({ { "id", id }, { "answer", 42 } });
                }).join();
            });
        // Deleted later, not at once, because the channel is still emitting this signal when the
        // slot runs.
        QObject::connect(channel, &FrameChannel::closed, channel, &QObject::deleteLater);
    });
    const QString path = processRoot() + "/server.sock";
    ASSERT_TRUE(server.listen(path));

    auto client = std::make_unique<FrameChannel>(QStringLiteral("FrameChannelTest"));
    client->connectToServer(path);
    // Called without waiting for the connection first: the call itself covers connecting, being
    // admitted and the reply within its 5 s.
    const auto reply = offMainThread([&] { return client->call(request("question"), 5s); });
    ASSERT_TRUE(reply.has_value()) << reply.error().description().toStdString();
    EXPECT_EQ(reply->value("answer").toInt(), 42);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().value("method").toString(), QStringLiteral("question"));
    // Written by the client channel's thread, in this process.
    EXPECT_EQ(senders.first(), (FrameSender { ::getpid(), ::geteuid(), ::getegid() }));

    // The client goes; the server's channel closes and is deleted; its writer sends nothing after.
    ASSERT_TRUE(served);
    client.reset();
    EXPECT_TRUE(waitUntil([&] { return served.isNull(); }));
    // The writer may be used after its channel is deleted: it reports failure instead of reaching
    // for the dead object.
    EXPECT_FALSE(writer.send({ { "late", true } }).has_value());
}

} // namespace
} // namespace zarvo::test
