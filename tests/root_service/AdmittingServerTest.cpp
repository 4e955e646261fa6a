// The admitting server of the root services on the test's main thread, with real clients: this test
// program, which the build signs as its test programs, and python3, which nobody signed.

#include "ZarvoRootService/AdmittingServer.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoRootService/AdmissionQueue.h"
#include "ZarvoRootService/AdmittedPrograms.h"
#include "ZarvoRootService/ConnectionDeadlines.h"
#include "ZarvoRootService/RepeatedLineLimit.h"

#include "RefusalChurn.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QProcess>

#include <QTimer>

#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zarvo::test {
namespace {

const QString clientIdentifier = QLatin1String(AdmittedPrograms::testProgram);
constexpr qsizetype bulkyReplySize = 512 * 1024;

// Resident memory of this process, in kilobytes.
qint64 residentKilobytes()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').constFirst().toLongLong();
    }
    return -1;
}

// Reads frames from a raw connection until one is complete.
std::optional<QJsonObject> readFrame(int descriptor, FrameReader& reader)
{
    std::optional<QJsonObject> frame;
    (void)waitUntil([&] {
        char buffer[4096];
        const ssize_t count = ::recv(descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count > 0)
            reader.append(QByteArray(buffer, count));
        const auto next = reader.next();
        if (next && *next)
            frame = **next;
        return frame.has_value() || count == 0;
    });
    return frame;
}

class AdmittingServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto verifier = SignatureVerifier::fromPublicKeyFile(QStringLiteral(ZARVO_TEST_TRUSTED_SIGNER_KEY));
        ASSERT_TRUE(verifier.has_value());
        m_server = std::make_unique<AdmittingServer>(QStringLiteral("roottest"),
            ClientAdmission(std::move(*verifier), { clientIdentifier }),
            [this](const QString& line) { m_log.append(line); });
        m_server->setRequestHandler(
            [this](const AdmittedClient& client, FrameChannel& channel, const QJsonObject& request) {
                ++m_requests;
                if (request.value("method") == QStringLiteral("subscribe"))
                    m_server->keepOpen(channel);
                if (request.value("method") == QStringLiteral("bulky")) {
                    (void)channel.send({ { "id", request.value("id") }, { "bulk", QString(bulkyReplySize, 'b') } });
                    return;
                }
                // Replies made on a worker while this thread, which writes them out, is busy.
                if (request.value("method") == QStringLiteral("bulkyFromWorker")) {
                    std::thread([this, writer = channel.writer()] {
                        for (int reply = 0; reply < 8; ++reply)
                            m_workerSends.push_back(writer.send({ { "bulk", QString(bulkyReplySize, 'b') } }));
                    }).join();
                    return;
                }
                // The caller's uid is the one the socket gave, whatever the frame says.
                (void)channel.send({ { "id", request.value("id") }, { "uid", static_cast<double>(client.peer.uid) },
                    { "identifier", client.identifier }, { "executable", client.executable },
                    { "claimedUid", request.value("uid") } });
            });
        ASSERT_TRUE(m_server->listen(socketPath())) << m_server->errorString().toStdString();
    }

    QString socketPath() const { return processRoot() + QStringLiteral("/admitting.sock"); }

    // A request made on the test's main thread, where the server runs: the call waits on another thread.
    static FrameChannel::Reply callServer(FrameChannel& channel, const QJsonObject& request)
    {
        auto reply = std::async(std::launch::async, [&] { return channel.call(request, 10s); });
        (void)waitUntil([&] { return reply.wait_for(0s) == std::future_status::ready; });
        return reply.get();
    }

    std::unique_ptr<FrameChannel> connectedClient() const
    {
        auto channel = std::make_unique<FrameChannel>(QStringLiteral("AdmittingServerTest"));
        channel->connectToServer(socketPath());
        return channel;
    }

    std::unique_ptr<AdmittingServer> m_server;
    QStringList m_log;
    int m_requests = 0;
    std::vector<std::expected<void, ChannelError>> m_workerSends;
};

int connectRaw(const QString& path)
{
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", QFile::encodeName(path).constData());
    if (::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

// python3 connects, sends a request (the server may have closed by then), reads one frame and whether
// the connection ends after it.
const char* const unsignedClient = R"(import socket, struct, json, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])
body = json.dumps({'id': 1, 'method': 'status'}).encode()
try:
    s.sendall(struct.pack('>I', len(body)) + body)
except (BrokenPipeError, ConnectionResetError):
    pass
def read(n):
    data = b''
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk: break
        data += chunk
    return data
length = struct.unpack('>I', read(4))[0]
frame = json.loads(read(length))
try:
    rest = s.recv(1)
except ConnectionResetError:
    rest = b''
print(json.dumps({'frame': frame, 'closedAfter': rest == b''}))
)";

// python3 connects three times from one process, as a client left running on a replaced program retries, and
// prints the frames it was sent.
const char* const retryingClient = R"(import json, socket, struct, sys
def attempt():
    s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])
    data = b''
    while True:
        chunk = s.recv(4096)
        if not chunk: break
        data += chunk
    return json.loads(data[4:4 + struct.unpack('>I', data[:4])[0]])
print(json.dumps([attempt() for _ in range(3)]))
)";

TEST_F(AdmittingServerTest, RefusesAnUnsignedClientWithTheRefusalFrameAndOneLogLine)
{
    QProcess client;
    client.start(QStringLiteral("/usr/bin/python3"), { QStringLiteral("-c"), unsignedClient, socketPath() });
    ASSERT_TRUE(client.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return client.state() == QProcess::NotRunning; }));
    const QJsonObject output = QJsonDocument::fromJson(client.readAllStandardOutput()).object();
    ASSERT_FALSE(output.isEmpty()) << client.readAllStandardError().toStdString();

    const QString reason = QStringLiteral("permission denied: client is not signed: ")
        + QFileInfo("/usr/bin/python3").canonicalFilePath();
    EXPECT_EQ(output.value("frame").toObject(), (QJsonObject { { "refused", reason } }));
    EXPECT_TRUE(output.value("closedAfter").toBool());
    EXPECT_EQ(m_log, QStringList { QStringLiteral("roottest: refused a client: ") + reason });
    EXPECT_EQ(m_requests, 0);
}

// Refused every time, logged once a minute per user and reason: another process of the same user gets no line of its
// own.
TEST_F(AdmittingServerTest, AClientThatRetriesIsLoggedOnce)
{
    const QString reason = QStringLiteral("permission denied: client is not signed: ")
        + QFileInfo("/usr/bin/python3").canonicalFilePath();
    const QString line = QStringLiteral("roottest: refused a client: ") + reason;
    for (int process = 0; process < 2; ++process) {
        QProcess client;
        client.start(QStringLiteral("/usr/bin/python3"), { QStringLiteral("-c"), retryingClient, socketPath() });
        ASSERT_TRUE(client.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return client.state() == QProcess::NotRunning; }));
        const QJsonArray frames = QJsonDocument::fromJson(client.readAllStandardOutput()).array();
        ASSERT_EQ(frames.size(), 3) << client.readAllStandardError().toStdString();
        for (const QJsonValue& frame : frames)
            EXPECT_EQ(frame.toObject(), (QJsonObject { { "refused", reason } }));
        EXPECT_EQ(m_log, QStringList { line });
    }
}

// A program that forks a client per try makes a new process each time: still one user's refusal, one line.
TEST_F(AdmittingServerTest, AForkingClientsRefusalsAreLoggedOnce)
{
    QProcess churn;
    churn.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral("-c"), refusalChurn, socketPath(), QStringLiteral("400"), QStringLiteral("60") });
    ASSERT_TRUE(churn.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return churn.state() == QProcess::NotRunning; }, waitCeiling));
    EXPECT_EQ(churn.readAllStandardOutput().trimmed(), QByteArray("400")) << churn.readAllStandardError().toStdString();
    const QString line = QStringLiteral("roottest: refused a client: permission denied: client is not signed: ")
        + QFileInfo("/usr/bin/python3").canonicalFilePath();
    // The window's end, should the churn outlast it, adds the one line that tells the count.
    ASSERT_FALSE(m_log.isEmpty());
    EXPECT_EQ(m_log.constFirst(), line);
    EXPECT_LE(m_log.size(), 2) << m_log.join(u'\n').toStdString();
}

TEST(RepeatedLineLimitTest, LetsEachKeyOfAGroupThroughOncePerPeriodAndTellsTheCountHeldBackAtItsEnd)
{
    using namespace std::chrono;
    using Line = RepeatedLineLimit::Line;
    // Three keys a group, four in all (an overflow key takes a place too).
    RepeatedLineLimit limit(minutes(1), 3, 4);
    const RepeatedLineLimit::Clock::time_point start;
    struct Step
    {
        const char* group;
        const char* key; // none: only the windows that ended by then
        seconds at;
        QList<Line> written;
    };
    const Step steps[] = {
        { "1000", "not signed", 0s, { { "1000", "not signed", 0 } } },
        { "1000", "not signed", 1s, {} },
        { "1001", "not signed", 2s, { { "1001", "not signed", 0 } } }, // another user's client
        { "1000", "wrote early", 3s, { { "1000", "wrote early", 0 } } }, // another refusal
        { "1000", "not signed", 59s, {} },
        { nullptr, nullptr, 59s, {} },
        // The window's end tells the two held back and opens the next window; the quiet ones are forgotten.
        { nullptr, nullptr, 60s, { { "1000", "not signed", 2 } } },
        { "1000", "not signed", 61s, {} },
        { "1001", "not signed", 62s, { { "1001", "not signed", 0 } } },
        { "1000", "not signed", 120s, { { "1000", "not signed", 1 } } },
        { "1000", "not signed", 150s, {} },
        // The group's third key is its overflow key, where every further key of the group counts.
        { "1000", "too many", 151s, { { "1000", "too many", 0 } } },
        { "1000", "slow", 152s, { { "1000", "", 0 } } },
        { "1000", "later", 153s, {} },
        { "1000", "slow", 154s, {} },
        { "1002", "not signed", 155s, { { "1002", "not signed", 0 } } },
        // All four places are taken: another group's new key counts under the overflow key of all.
        { "1003", "not signed", 156s, { { "", "", 0 } } },
        { "1004", "not signed", 157s, {} },
        // Windows end in the order they opened, whatever the order of the lines that end them.
        { nullptr, nullptr, 300s, { { "1000", "not signed", 2 }, { "1000", "", 2 }, { "", "", 1 } } },
        // While the group's overflow key is open, a forgotten key of the group counts there.
        { "1000", "too many", 301s, {} },
        { nullptr, nullptr, 420s, { { "1000", "", 1 } } },
        { "1000", "too many", 481s, { { "1000", "too many", 0 } } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.key ? step.key : "windows") + " at " + std::to_string(step.at.count()));
        const QList<Line> written = step.key
            ? limit.admit(QString::fromLatin1(step.group), QString::fromLatin1(step.key), start + step.at)
            : limit.endWindows(start + step.at);
        EXPECT_EQ(written, step.written);
    }
    EXPECT_EQ(RepeatedLineLimit::heldBackSuffix(0), QString());
    EXPECT_EQ(RepeatedLineLimit::heldBackSuffix(3), QStringLiteral(" (and 3 more like it)"));
}

TEST_F(AdmittingServerTest, ALineBreakInTheProgramsNameCannotStartALogLine)
{
    // A refused python3 under a name with a line break.
    const QString folder = processRoot() + QStringLiteral("/odd");
    ASSERT_TRUE(QDir().mkpath(folder));
    // A copy, not a link: the kernel names the program by the file it runs.
    const QString program = folder + QStringLiteral("/python\nroottest: forged");
    ASSERT_TRUE(QFile::copy(QFileInfo("/usr/bin/python3").canonicalFilePath(), program));
    ASSERT_TRUE(QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner));
    QProcess client;
    client.start(program, { QStringLiteral("-c"), unsignedClient, socketPath() });
    ASSERT_TRUE(client.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return client.state() == QProcess::NotRunning; }));
    ASSERT_EQ(m_log.size(), 1);
    EXPECT_FALSE(m_log.first().contains(QLatin1Char('\n')));
    EXPECT_TRUE(m_log.first().contains(QStringLiteral("python\\nroottest: forged"))) << m_log.first().toStdString();
}

TEST_F(AdmittingServerTest, ServesAnAdmittedClientWithTheUidOfItsSocket)
{
    FrameChannel channel(QStringLiteral("AdmittingServerTest"));
    channel.connectToServer(socketPath());
    auto reply = std::async(std::launch::async, [&] {
        return channel.call({ { "method", "whoami" }, { "uid", 4242 } }, 10s);
    });
    ASSERT_TRUE(waitUntil([&] { return reply.wait_for(0s) == std::future_status::ready; }));
    const auto answer = reply.get();
    ASSERT_TRUE(answer.has_value()) << answer.error().description().toStdString();
    EXPECT_EQ(answer->value("uid").toDouble(), static_cast<double>(::geteuid()));
    EXPECT_EQ(answer->value("claimedUid").toInt(), 4242);
    EXPECT_EQ(answer->value("identifier").toString(), clientIdentifier);
    EXPECT_EQ(
        answer->value("executable").toString(), QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    EXPECT_TRUE(m_log.isEmpty());
    EXPECT_EQ(m_requests, 1);
}

TEST_F(AdmittingServerTest, ABrokenFrameClosesThatConnectionAndTheServerServesOn)
{
    QLocalSocket broken;
    broken.connectToServer(socketPath());
    ASSERT_TRUE(broken.waitForConnected(test::waitCeilingMs));
    broken.write(QByteArray("\x7f\xff\xff\xff{", 5));
    broken.flush();
    EXPECT_TRUE(waitUntil([&] { return broken.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(m_requests, 0);

    FrameChannel channel(QStringLiteral("AdmittingServerTest"));
    channel.connectToServer(socketPath());
    auto reply = std::async(std::launch::async, [&] { return channel.call({ { "method", "whoami" } }, 10s); });
    ASSERT_TRUE(waitUntil([&] { return reply.wait_for(0s) == std::future_status::ready; }));
    EXPECT_TRUE(reply.get().has_value());
    EXPECT_EQ(m_requests, 1);
}

TEST_F(AdmittingServerTest, RefusesConnectionsOverTheCapsAndServesTheUserAgainOnceSomeClose)
{
    struct Case
    {
        int perUser;
        int total;
        QString reason;
    };
    for (const Case& limits : { Case { 3, 100, QStringLiteral("too many connections from this user") },
             Case { 100, 3, QStringLiteral("too many connections") } }) {
        SCOPED_TRACE(limits.reason.toStdString());
        // The previous case's clients close asynchronously: a client served with room for one shows they are gone.
        m_server->setConnectionLimits(1, 1);
        std::vector<std::unique_ptr<FrameChannel>> admitted;
        ASSERT_TRUE(waitUntil([&] {
            auto first = connectedClient();
            if (!callServer(*first, { { "method", "whoami" } }).has_value())
                return false;
            admitted.push_back(std::move(first));
            return true;
        }));
        m_log.clear();
        m_server->setConnectionLimits(limits.perUser, limits.total);
        for (int index = 1; index < 3; ++index) {
            admitted.push_back(connectedClient());
            ASSERT_TRUE(callServer(*admitted.back(), { { "method", "whoami" } }).has_value());
        }

        const auto over = connectedClient();
        const auto refused = callServer(*over, { { "method", "whoami" } });
        ASSERT_FALSE(refused.has_value());
        const QString reason = QStringLiteral("permission denied: ") + limits.reason;
        EXPECT_EQ(refused.error(), (ChannelError { ChannelError::Code::refused, reason }));
        EXPECT_EQ(m_log, QStringList { QStringLiteral("roottest: refused a client: ") + reason });
        // Those within the cap are still served.
        EXPECT_TRUE(callServer(*admitted.front(), { { "method", "whoami" } }).has_value());

        // Once one of them is gone, the server learns it as soon as it reads the close.
        admitted.pop_back();
        EXPECT_TRUE(waitUntil([&] { return callServer(*connectedClient(), { { "method", "whoami" } }).has_value(); }));
    }
}

// The clients close between two turns of the server's loop: the newcomer's connection is accepted before the
// server has read any of those closes.
TEST_F(AdmittingServerTest, AUserAtTheCapWhoseConnectionsJustClosedIsAdmittedAtOnceAndTheirLastRequestServed)
{
    m_server->setConnectionLimits(3, 100);
    std::vector<int> open;
    for (int index = 0; index < 3; ++index) {
        open.push_back(connectRaw(socketPath()));
        ASSERT_GE(open.back(), 0);
        FrameReader reader(maxFrameSize);
        ASSERT_EQ(readFrame(open.back(), reader), encodeAdmittedFrame());
    }
    // One of them leaves a request behind as it goes: it is still served, not dropped with the connection.
    const QByteArray request = *encodeFrame({ { "id", 1 }, { "method", "whoami" } });
    ASSERT_EQ(::write(open.front(), request.constData(), request.size()), request.size());
    for (const int descriptor : open)
        ::close(descriptor);

    const int newcomer = connectRaw(socketPath());
    ASSERT_GE(newcomer, 0);
    FrameReader reader(maxFrameSize);
    EXPECT_EQ(readFrame(newcomer, reader), encodeAdmittedFrame());
    EXPECT_TRUE(waitUntil([&] { return m_requests == 1; }));
    EXPECT_EQ(m_log, QStringList());
    ::close(newcomer);
}

TEST_F(AdmittingServerTest, ClosesAConnectionThatSendsNothingButNotAnActiveOrSubscribedOne)
{
    m_server->setIdleTimeOut(2s);
    const auto subscribed = connectedClient();
    ASSERT_TRUE(callServer(*subscribed, { { "method", "subscribe" } }).has_value());
    const auto idle = connectedClient();
    ASSERT_TRUE(callServer(*idle, { { "method", "whoami" } }).has_value());
    const auto active = connectedClient();
    int activeReplies = 0;
    QTimer activity;
    QObject::connect(&activity, &QTimer::timeout, [&] {
        active->request({ { "method", "whoami" } }, 10s, [&](const FrameChannel::Reply& reply) {
            if (reply)
                ++activeReplies;
        });
    });
    activity.start(100ms);

    ASSERT_TRUE(waitUntil([&] { return !idle->isOpen(); }, 60s));
    activity.stop();
    EXPECT_GT(activeReplies, 0);
    // The subscription's time-out would have come first: the connection is still served.
    EXPECT_TRUE(callServer(*subscribed, { { "method", "whoami" } }).has_value());
    EXPECT_TRUE(callServer(*active, { { "method", "whoami" } }).has_value());
}

// python3 waits for a line on its input, opens the connections, and prints how many of them ended.
const char* const crowdClient = R"(import resource, socket, sys, time
hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
print('ready', flush=True)
sys.stdin.readline()
ended, held = 0, []
for _ in range(int(sys.argv[2])):
    s = socket.socket(socket.AF_UNIX)
    try:
        s.connect(sys.argv[1])
        held.append(s)
    except OSError:
        ended += 1
deadline = time.monotonic() + 60
for s in held:
    s.settimeout(max(0.1, deadline - time.monotonic()))
    try:
        s.recv(1)
    except OSError:
        pass
    ended += 1
print(ended, flush=True)
)";

TEST_F(AdmittingServerTest, KeepsListeningWhenItRunsOutOfDescriptors)
{
    // UBSan reads a vtable it has not seen yet by writing it into a pipe: with every descriptor taken it
    // cannot, and reports a sound object as having an invalid vptr.
    ZARVO_SKIP_UNDER_SANITIZERS("their checks need descriptors this test takes away");
    QProcess crowd;
    crowd.start(QStringLiteral("/usr/bin/python3"), { QStringLiteral("-c"), crowdClient, socketPath(), "40" });
    ASSERT_TRUE(crowd.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return crowd.canReadLine() || crowd.state() == QProcess::NotRunning; }));
    ASSERT_EQ(crowd.readLine().trimmed(), "ready") << crowd.readAllStandardError().toStdString();

    // Every descriptor the server could take goes: no connection can be accepted for real.
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> taken;
    for (int descriptor; (descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        taken.push_back(descriptor);
    crowd.write("go\n");
    const bool crowdEnded = waitUntil([&] { return crowd.state() == QProcess::NotRunning; }, 120s);
    for (const int descriptor : taken)
        ::close(descriptor);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_TRUE(crowdEnded);
    EXPECT_EQ(crowd.readAllStandardOutput().trimmed(), "40") << crowd.readAllStandardError().toStdString();

    EXPECT_TRUE(QFileInfo::exists(socketPath()));
    const auto served = callServer(*connectedClient(), { { "method", "whoami" } });
    EXPECT_TRUE(served.has_value()) << served.error().description().toStdString();
}

TEST_F(AdmittingServerTest, KeepsServingTheAdmittedProcessRequestAfterRequest)
{
    FrameChannel channel(QStringLiteral("AdmittingServerTest"));
    channel.connectToServer(socketPath());
    constexpr int count = 50;
    auto replies = std::async(std::launch::async, [&] {
        int answered = 0;
        for (int index = 0; index < count; ++index)
            answered += channel.call({ { "method", "whoami" } }, 10s).has_value() ? 1 : 0;
        return answered;
    });
    ASSERT_TRUE(waitUntil([&] { return replies.wait_for(0s) == std::future_status::ready; }, 60s));
    EXPECT_EQ(replies.get(), count);
    EXPECT_EQ(m_requests, count);
    EXPECT_TRUE(m_log.isEmpty());
}

// A client that asks and never reads: the replies it leaves wait up to the cap, then the connection is
// closed with the refusal line, and the server's memory does not grow with what was asked.
TEST_F(AdmittingServerTest, ClosesAClientThatNeverReadsItsRepliesAtTheCap)
{
    const int descriptor = connectRaw(socketPath());
    ASSERT_GE(descriptor, 0);
    FrameReader reader;
    ASSERT_EQ(readFrame(descriptor, reader), encodeAdmittedFrame());
    const qint64 before = residentKilobytes();
    // Far more than the cap: 256 MiB of replies if they were all kept.
    const QByteArray request = *encodeFrame({ { "method", "bulky" } });
    int sent = 0;
    const auto closed = [&] {
        return m_log.contains(
            QStringLiteral("roottest: refused a client: permission denied: it does not read its replies"));
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            if (sent < 512
                && ::send(descriptor, request.constData(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                    == request.size())
                ++sent;
            return closed();
        },
        60s))
        << sent;
    EXPECT_LT(sent, 512);
    if (test::residentMemoryIsMeaningful) {
        EXPECT_LT(residentKilobytes() - before, 64 * 1024);
    }
    EXPECT_EQ(m_log.size(), 1);
    // The connection is gone; the server serves others on.
    std::vector<char> buffer(1 << 20);
    EXPECT_TRUE(waitUntil([&] {
        ssize_t count = 0;
        while ((count = ::recv(descriptor, buffer.data(), buffer.size(), MSG_DONTWAIT)) > 0) { }
        return count == 0 || (count < 0 && errno == ECONNRESET);
    }));
    ::close(descriptor);
    FrameChannel channel(QStringLiteral("AdmittingServerTest"));
    channel.connectToServer(socketPath());
    EXPECT_TRUE(callServer(channel, { { "method", "whoami" } }).has_value());
}

// Many connections of one user that never read: what they hold together is capped, not only each one's.
TEST_F(AdmittingServerTest, ClosesAUsersConnectionOnceAllTheirUnreadRepliesTogetherPassTheUsersShare)
{
    // Three replies' worth for the user; each connection alone may keep eight.
    m_server->setUnsentBytesPerUser(3 * bulkyReplySize);
    ASSERT_EQ(FrameChannel::maxUnsentBytes, 8 * bulkyReplySize);
    std::vector<int> connections;
    for (int index = 0; index < 4; ++index) {
        const int descriptor = connectRaw(socketPath());
        ASSERT_GE(descriptor, 0);
        FrameReader reader;
        ASSERT_EQ(readFrame(descriptor, reader), encodeAdmittedFrame());
        connections.push_back(descriptor);
    }
    const QByteArray request = *encodeFrame({ { "method", "bulky" } });
    const auto closed = [&] {
        return m_log.contains(
            QStringLiteral("roottest: refused a client: permission denied: it does not read its replies"));
    };
    // One request on each connection a round, each answered before the next round.
    int rounds = 0;
    while (!closed() && rounds < 4) {
        for (const int descriptor : connections)
            ASSERT_EQ(::send(descriptor, request.constData(), request.size(), MSG_NOSIGNAL), request.size());
        const int answered = m_requests + static_cast<int>(connections.size());
        ++rounds;
        ASSERT_TRUE(waitUntil([&] { return m_requests >= answered || closed(); }));
    }
    // Long before any one connection came near its own cap (which takes eight rounds and more).
    EXPECT_TRUE(closed()) << rounds;
    EXPECT_LE(rounds, 3);
    for (const int descriptor : connections)
        ::close(descriptor);
    // The user is served on.
    FrameChannel channel(QStringLiteral("AdmittingServerTest"));
    channel.connectToServer(socketPath());
    EXPECT_TRUE(callServer(channel, { { "method", "whoami" } }).has_value());
}

// Replies count against the user's share from the moment a worker sends them, not once the server's thread has come to
// write them: a user's unread replies never hold more than the share, however many workers make them.
TEST_F(AdmittingServerTest, RepliesFromWorkersCountAgainstTheUsersShareAtOnce)
{
    m_server->setUnsentBytesPerUser(3 * bulkyReplySize + 4096);
    const int descriptor = connectRaw(socketPath());
    ASSERT_GE(descriptor, 0);
    FrameReader reader;
    ASSERT_EQ(readFrame(descriptor, reader), encodeAdmittedFrame());
    const QByteArray request = *encodeFrame({ { "method", "bulkyFromWorker" } });
    ASSERT_EQ(::send(descriptor, request.constData(), request.size(), MSG_NOSIGNAL), request.size());
    ASSERT_TRUE(waitUntil([&] { return m_workerSends.size() == 8; }));
    for (std::size_t reply = 0; reply < m_workerSends.size(); ++reply) {
        SCOPED_TRACE(reply);
        const auto& sent = m_workerSends[reply];
        EXPECT_EQ(sent.has_value(), reply < 3);
        if (!sent) {
            EXPECT_EQ(sent.error().code, ChannelError::Code::backlog);
        }
    }
    EXPECT_TRUE(waitUntil([&] {
        return m_log.contains(
            QStringLiteral("roottest: refused a client: permission denied: it does not read its replies"));
    }));
    ::close(descriptor);
}

// Frames begun and never finished: one is closed at the frame time limit; many together are closed once they pass
// the user's share, long before their time.
TEST_F(AdmittingServerTest, ClosesHalfSentFramesAtTheTimeLimitOrPastTheUsersShare)
{
    constexpr qsizetype halfFrame = 512 * 1024;
    struct Case
    {
        const char* name;
        int connections;
        std::chrono::milliseconds frameTimeLimit;
        const char* reason; // the refusal line's, or none when the time limit closes it without one
    };
    const Case cases[] = {
        { "one connection, at the time limit", 1, 300ms, nullptr },
        { "many connections, past the user's share", 8, 10min, "it holds too much unfinished" },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        m_log.clear();
        m_server->setFrameTimeLimit(testCase.frameTimeLimit);
        m_server->setUnsentBytesPerUser(3 * halfFrame);
        QByteArray begun(4 + halfFrame, ' ');
        const qsizetype length = 2 * halfFrame;
        for (int shift = 0; shift < 4; ++shift)
            begun[3 - shift] = static_cast<char>((length >> (8 * shift)) & 0xff);
        begun[4] = '{';
        std::vector<int> connections;
        for (int index = 0; index < testCase.connections; ++index) {
            const int descriptor = connectRaw(socketPath());
            ASSERT_GE(descriptor, 0);
            FrameReader reader;
            ASSERT_EQ(readFrame(descriptor, reader), encodeAdmittedFrame());
            // Sent while the server's thread (this one) reads.
            qsizetype sent = 0;
            (void)waitUntil([&] {
                const ssize_t count
                    = ::send(descriptor, begun.constData() + sent, begun.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
                sent += std::max<ssize_t>(count, 0);
                return sent == begun.size() || (count < 0 && errno != EAGAIN);
            });
            connections.push_back(descriptor);
        }
        // At least one connection is closed by the server.
        const auto anyClosed = [&] {
            char byte = 0;
            for (const int descriptor : connections) {
                if (::recv(descriptor, &byte, 1, MSG_DONTWAIT) == 0)
                    return true;
            }
            return false;
        };
        EXPECT_TRUE(waitUntil(anyClosed, 30s));
        if (testCase.reason) {
            EXPECT_TRUE(m_log.contains(
                QStringLiteral("roottest: refused a client: permission denied: ") + QLatin1String(testCase.reason)))
                << qPrintable(m_log.join('\n'));
        }
        for (const int descriptor : connections)
            ::close(descriptor);
    }
    FrameChannel channel(QStringLiteral("AdmittingServerTest"));
    channel.connectToServer(socketPath());
    EXPECT_TRUE(callServer(channel, { { "method", "whoami" } }).has_value());
}

// This admitted (signed) process hands its connection to a child it forks, as an unsigned program would
// that execs a signed one after forking: whatever the child writes into it is refused.
TEST_F(AdmittingServerTest, RefusesWhatAForkedChildWritesIntoTheAdmittedConnection)
{
    const QByteArray request = *encodeFrame({ { "id", 2 }, { "method", "whoami" } });
    struct Case
    {
        const char* name;
        qsizetype writtenByParent; // the start of the request, before the child writes the rest
        QString reason;
    };
    const Case cases[] = {
        { "the child writes a request", 0,
            QStringLiteral("permission denied: a request came from another process than the admitted one") },
        { "the child ends a request the admitted process began", 6,
            QStringLiteral("permission denied: a request came from more than one process") },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        m_log.clear();
        m_requests = 0;
        const int descriptor = connectRaw(socketPath());
        ASSERT_GE(descriptor, 0);
        // Admitted and served first.
        FrameReader reader;
        const auto nextFrame = [&] {
            std::optional<QJsonObject> frame;
            EXPECT_TRUE(waitUntil([&] {
                char buffer[4096];
                const ssize_t count = ::recv(descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
                if (count > 0)
                    reader.append(QByteArray(buffer, count));
                const auto next = reader.next();
                if (next && *next)
                    frame = **next;
                return frame.has_value();
            }));
            return frame.value_or(QJsonObject());
        };
        ASSERT_EQ(nextFrame(), encodeAdmittedFrame());
        const QByteArray own = *encodeFrame({ { "id", 1 }, { "method", "whoami" } });
        ASSERT_EQ(::send(descriptor, own.constData(), own.size(), MSG_NOSIGNAL), own.size());
        const std::optional<QJsonObject> reply = nextFrame();
        EXPECT_EQ(reply->value("identifier").toString(), clientIdentifier);
        if (testCase.writtenByParent > 0) {
            ASSERT_EQ(::send(descriptor, request.constData(), testCase.writtenByParent, MSG_NOSIGNAL),
                testCase.writtenByParent);
        }

        int results[2];
        ASSERT_EQ(::pipe2(results, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Only async-signal-safe calls in the child of this threaded process: write, read one frame (the
            // child also holds the server's end, so it never sees the connection end) and hand it over.
            const qsizetype rest = request.size() - testCase.writtenByParent;
            if (::send(descriptor, request.constData() + testCase.writtenByParent, rest, MSG_NOSIGNAL) != rest)
                ::_exit(2);
            unsigned char frame[4096];
            std::size_t received = 0;
            std::size_t wanted = 4;
            while (received < wanted) {
                const ssize_t count = ::recv(descriptor, frame + received, wanted - received, 0);
                if (count <= 0)
                    ::_exit(3);
                received += static_cast<std::size_t>(count);
                if (received == 4) {
                    wanted = 4
                        + ((std::size_t { frame[0] } << 24) | (std::size_t { frame[1] } << 16)
                            | (std::size_t { frame[2] } << 8) | frame[3]);
                    if (wanted > sizeof frame)
                        ::_exit(4);
                }
            }
            ::_exit(::write(results[1], frame, received) == static_cast<ssize_t>(received) ? 0 : 5);
        }
        ::close(results[1]);
        int status = -1;
        ASSERT_TRUE(waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        QByteArray answer;
        char buffer[4096];
        for (ssize_t count = 0; (count = ::read(results[0], buffer, sizeof buffer)) > 0;)
            answer.append(buffer, count);
        ::close(results[0]);
        // The server closed the connection after the refusal; nothing else came.
        EXPECT_TRUE(waitUntil([&] { return ::recv(descriptor, buffer, sizeof buffer, MSG_DONTWAIT) == 0; }));
        ::close(descriptor);

        FrameReader answers;
        answers.append(answer);
        const auto refusal = answers.next();
        ASSERT_TRUE(refusal && *refusal) << answer.toStdString();
        EXPECT_EQ(**refusal, encodeRefusalFrame(testCase.reason));
        EXPECT_EQ(answers.pending(), 0);
        EXPECT_EQ(m_log, QStringList { QStringLiteral("roottest: refused a client: ") + testCase.reason });
        EXPECT_EQ(m_requests, 1);
    }
}

// python3 (unsigned) writes a request into the connection of its argv[1] stamped with the pid argv[2] as its
// namespace shows it (the kernel lets a process that owns its pid namespace's user namespace name any pid
// there), falls back to its own stamp where the kernel refuses that, and records in argv[3] whether the
// request was answered.
const char* const forgingSender = R"(import socket, struct, json, sys
s = socket.socket(fileno=int(sys.argv[1]))
body = json.dumps({'id': 7, 'method': 'whoami'}).encode()
frame = struct.pack('>I', len(body)) + body
forged = [(socket.SOL_SOCKET, socket.SCM_CREDENTIALS, struct.pack('3i', int(sys.argv[2]), 0, 0))]
outcome = 'closed'
try:
    try:
        s.sendmsg([frame], forged)
    except PermissionError:
        s.sendall(frame)
    data = b''
    while True:
        chunk = s.recv(4096)
        if not chunk: break
        data += chunk
        if len(data) >= 4 and len(data) >= 4 + struct.unpack('>I', data[:4])[0]:
            if json.loads(data[4:4 + struct.unpack('>I', data[:4])[0]]).get('id') == 7:
                outcome = 'served'
            break
except (BrokenPipeError, ConnectionResetError):
    pass
open(sys.argv[3], 'w').write(outcome)
)";

// An unsigned program in namespaces of its own forks one child that connects as this signed program and
// another, python3, that writes a request stamped with the first one's pid once the first has its answer.
// The first is refused for its namespaces, and the forged request is never served.
TEST_F(AdmittingServerTest, ServesNothingToOrForAClientInNamespacesOfItsOwn)
{
    struct Case
    {
        const char* name;
        int namespaces;
    };
    const Case cases[] = {
        { "a user namespace", CLONE_NEWUSER },
        { "a user and a pid namespace", CLONE_NEWUSER | CLONE_NEWPID },
    };
    const QByteArray script = QFile::encodeName(processRoot() + QStringLiteral("/forge.py"));
    QFile scriptFile(QFile::decodeName(script));
    ASSERT_TRUE(scriptFile.open(QIODevice::WriteOnly));
    scriptFile.write(forgingSender);
    scriptFile.close();
    const QByteArray outcomePath = QFile::encodeName(processRoot() + QStringLiteral("/outcome"));
    const QByteArray uidMap = "0 " + QByteArray::number(::getuid()) + " 1";
    const QByteArray gidMap = "0 " + QByteArray::number(::getgid()) + " 1";
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", QFile::encodeName(socketPath()).constData());
    const QString refusal = QStringLiteral("permission denied: namespaced_client: the client runs in a user or pid "
                                           "namespace of its own, where the process id on its requests cannot be "
                                           "trusted");
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        m_log.clear();
        m_requests = 0;
        QFile::remove(QFile::decodeName(outcomePath));
        int answers[2];
        int admitted[2];
        int hold[2];
        ASSERT_EQ(::pipe2(answers, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(admitted, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
        const pid_t program = ::fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            // Only system calls in the children of this threaded process.
            const auto writeFile = [](const char* path, const QByteArray& text) {
                const int file = ::open(path, O_WRONLY | O_CLOEXEC);
                const bool written = file >= 0 && ::write(file, text.constData(), text.size()) == text.size();
                if (file >= 0)
                    ::close(file);
                return written;
            };
            if (::unshare(testCase.namespaces) != 0)
                ::_exit(10);
            if (!writeFile("/proc/self/setgroups", "deny") || !writeFile("/proc/self/uid_map", uidMap)
                || !writeFile("/proc/self/gid_map", gidMap))
                ::_exit(11);
            // One socket for both children: the first connects it, so the kernel names that one as its peer.
            const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const pid_t client = descriptor < 0 ? -1 : ::fork();
            if (client == 0) {
                char frame[4096];
                const ssize_t count
                    = ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
                    ? -1
                    : ::recv(descriptor, frame, sizeof frame, 0);
                // Its pid as its own namespace shows it, which is what the sender names.
                const pid_t own = ::getpid();
                if (count <= 0 || ::write(answers[1], frame, count) != count
                    || ::write(admitted[1], &own, sizeof own) != sizeof own)
                    ::_exit(12);
                // Stays the process the server admitted or refused until the test ends it.
                ::close(hold[1]);
                char ignored;
                ::_exit(::read(hold[0], &ignored, 1) == 0 ? 0 : 13);
            }
            pid_t clientPid = 0;
            if (client < 0 || ::read(admitted[0], &clientPid, sizeof clientPid) != sizeof clientPid)
                ::_exit(14);
            char pidText[16];
            std::snprintf(pidText, sizeof pidText, "%d", clientPid);
            char socketNumber[16];
            std::snprintf(socketNumber, sizeof socketNumber, "%d", descriptor);
            const pid_t sender = ::fork();
            if (sender == 0) {
                const char* const arguments[]
                    = { "python3", script.constData(), socketNumber, pidText, outcomePath.constData(), nullptr };
                ::execv("/usr/bin/python3", const_cast<char* const*>(arguments));
                ::_exit(15);
            }
            int status = 0;
            if (sender < 0 || ::waitpid(sender, &status, 0) != sender)
                ::_exit(16);
            ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 17);
        }
        ::close(answers[1]);
        ::close(admitted[0]);
        ::close(admitted[1]);
        ::close(hold[0]);
        int status = -1;
        ASSERT_TRUE(waitUntil([&] { return ::waitpid(program, &status, WNOHANG) == program; }));
        ::close(hold[1]);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 10) {
            ::close(answers[0]);
            GTEST_SKIP() << "this machine makes no user namespaces";
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        QByteArray answer;
        char buffer[4096];
        for (ssize_t count = 0; (count = ::read(answers[0], buffer, sizeof buffer)) > 0;)
            answer.append(buffer, count);
        ::close(answers[0]);
        FrameReader frames;
        frames.append(answer);
        const auto first = frames.next();
        ASSERT_TRUE(first && *first) << answer.toStdString();
        EXPECT_EQ(**first, encodeRefusalFrame(refusal)) << QJsonDocument(**first).toJson().toStdString();
        EXPECT_EQ(Files::readBytes(QFile::decodeName(outcomePath), 64).value_or("none"), "closed");
        EXPECT_EQ(m_requests, 0);
        // The same user's same refusal again within the minute adds no line.
        EXPECT_EQ(m_log,
            &testCase == cases ? QStringList { QStringLiteral("roottest: refused a client: ") + refusal }
                               : QStringList());
    }
}

// The deadlines of all connections on one timer: each passes once, earliest first; a cleared or replaced one
// never passes as it was, and one set anew when it passed passes again.
// Workers go to the users in turn, one of each user's at a time; a user's next waits for their last to end.
TEST(AdmissionQueueTest, ServesEachUserOneAtATimeInTurn)
{
    AdmissionQueue queue(3);
    constexpr uid_t flooding = 1001;
    constexpr uid_t other = 1002;
    for (quint64 ticket = 1; ticket <= 5; ++ticket)
        queue.add(flooding, ticket);
    queue.add(other, 10);
    queue.add(other, 11);
    queue.remove(other, 11); // its client went while it waited

    const auto first = queue.start();
    const auto second = queue.start();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->uid, flooding);
    EXPECT_EQ(first->ticket, 1U);
    EXPECT_EQ(second->uid, other);
    EXPECT_EQ(second->ticket, 10U);
    // A worker is free, but each user who waits has one running.
    EXPECT_FALSE(queue.start().has_value());

    queue.finished(other);
    EXPECT_FALSE(queue.start().has_value());
    queue.finished(flooding);
    const auto next = queue.start();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->ticket, 2U);
    queue.add(other, 12);
    const auto others = queue.start();
    ASSERT_TRUE(others.has_value());
    EXPECT_EQ(others->ticket, 12U);
}

TEST(ConnectionDeadlinesTest, PassesEachConnectionsLatestDeadlineInTheirOrder)
{
    std::vector<quint64> passed;
    ConnectionDeadlines* deadlines = nullptr;
    ConnectionDeadlines timer([&](quint64 connection) {
        passed.push_back(connection);
        // The first to pass is an idle connection that was busy meanwhile.
        if (passed.size() == 1)
            deadlines->set(connection, ConnectionDeadlines::Clock::now() + 20ms);
    });
    deadlines = &timer;
    const auto now = ConnectionDeadlines::Clock::now();
    timer.set(1, now + 50ms);
    timer.set(2, now + 10ms);
    timer.set(3, now + 30ms);
    timer.clear(3);
    timer.set(2, now + 60ms);
    timer.set(4, now + 40ms);
    timer.clear(4);
    ASSERT_TRUE(waitUntil([&] { return passed.size() >= 3; }));
    EXPECT_EQ(passed, (std::vector<quint64> { 1, 2, 1 }));
}

} // namespace
} // namespace zarvo::test
