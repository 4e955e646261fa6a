// The admitting server of the root services on the test's main thread, with real clients: this test
// program, which the build signs as the client application, and python3, which nobody signed.

#include "ZarvoRootService/AdmittingServer.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QProcess>

#include <future>
#include <gtest/gtest.h>
#include <unistd.h>

namespace zarvo::test {
namespace {

const QString clientIdentifier = QStringLiteral("com.tessarivane.vpn.client");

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
                // The caller's uid is the one the socket gave, whatever the frame says.
                (void)channel.send({ { "id", request.value("id") }, { "uid", static_cast<double>(client.peer.uid) },
                    { "identifier", client.identifier }, { "executable", client.executable },
                    { "claimedUid", request.value("uid") } });
            });
        ASSERT_TRUE(m_server->listen(socketPath())) << m_server->errorString().toStdString();
    }

    QString socketPath() const { return processRoot() + QStringLiteral("/admitting.sock"); }

    std::unique_ptr<AdmittingServer> m_server;
    QStringList m_log;
    int m_requests = 0;
};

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

TEST_F(AdmittingServerTest, RefusesAnUnsignedClientWithTheRefusalFrameAndOneLogLine)
{
    QProcess client;
    client.start(QStringLiteral("/usr/bin/python3"), { QStringLiteral("-c"), unsignedClient, socketPath() });
    ASSERT_TRUE(client.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return client.state() == QProcess::NotRunning; }, 20s));
    const QJsonObject output = QJsonDocument::fromJson(client.readAllStandardOutput()).object();
    ASSERT_FALSE(output.isEmpty()) << client.readAllStandardError().toStdString();

    const QString reason = QStringLiteral("permission denied: client is not signed: ")
        + QFileInfo("/usr/bin/python3").canonicalFilePath();
    EXPECT_EQ(output.value("frame").toObject(), (QJsonObject { { "refused", reason } }));
    EXPECT_TRUE(output.value("closedAfter").toBool());
    EXPECT_EQ(m_log, QStringList { QStringLiteral("roottest: refused a client: ") + reason });
    EXPECT_EQ(m_requests, 0);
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
    ASSERT_TRUE(waitUntil([&] { return client.state() == QProcess::NotRunning; }, 20s));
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
    ASSERT_TRUE(waitUntil([&] { return reply.wait_for(0s) == std::future_status::ready; }, 20s));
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
    ASSERT_TRUE(broken.waitForConnected(5000));
    broken.write(QByteArray("\x7f\xff\xff\xff{", 5));
    broken.flush();
    EXPECT_TRUE(waitUntil([&] { return broken.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(m_requests, 0);

    FrameChannel channel(QStringLiteral("AdmittingServerTest"));
    channel.connectToServer(socketPath());
    auto reply = std::async(std::launch::async, [&] { return channel.call({ { "method", "whoami" } }, 10s); });
    ASSERT_TRUE(waitUntil([&] { return reply.wait_for(0s) == std::future_status::ready; }, 20s));
    EXPECT_TRUE(reply.get().has_value());
    EXPECT_EQ(m_requests, 1);
}

} // namespace
} // namespace zarvo::test
