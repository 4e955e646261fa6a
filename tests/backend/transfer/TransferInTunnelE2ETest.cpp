/*
 * Runs a whole transfer between two transports inside a private network namespace: the relay
 * address is derived from the tunnel address, both clients connect to the relay, one tells the
 * other it is ready, and the file then goes directly over TCP-style send and receive calls.
 * ReadyRecorder catches the ready message so that the test can wait for it. The order matters: the
 * namespace comes first, then the relay, the clients, the bound receiver, the ready message and
 * the send.
 */
#include "FixtureProcess.h"
#include "TestSupport.h"
#include "TransferRelay.h"
#include "TransferStandIns.h"

#include "ZarvoClient/Backend/Transfer/DirectTransfer.h"
#include "ZarvoClient/Backend/Transfer/QKDTransport.h"
#include "ZarvoClient/Backend/Transfer/TransferFlows.h"
#include "ZarvoClient/Backend/Transfer/TransportID.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <sched.h>

using namespace zarvo;
using namespace std::chrono_literals;

namespace {

// Ignores every flow event but the ready message, whose sender it keeps for the test to poll from
// its own thread; the lock covers both sides.
class ReadyRecorder final : public TransferFlows
{
public:
    void incomingRequest(const QJsonObject&) override { }
    void refused(const QString&) override { }
    void readyToReceive(const std::optional<QString>& from) override
    {
        std::lock_guard guard(m_lock);
        // A message without a sender is stored as an empty string, the same as no message yet, so
        // waiting for a named peer cannot succeed on it.
        m_readyFrom = from.value_or(QString());
    }
    void aborted(const QString&) override { }
    QStringList sendPeerKeys() const override { return {}; }
    void failAllPendingSends() override { }

    QString readyFrom() const
    {
        std::lock_guard guard(m_lock);
        return m_readyFrom;
    }

private:
    mutable std::mutex m_lock;
    QString m_readyFrom;
};

// Moves this test into a network namespace of its own with the tunnel's addresses on an interface (a veth
// end: this kernel may lack dummy interfaces).
// Threads started afterwards (the relay client's, ZeroMQ's) live there too; the namespace goes with the process.
std::expected<void, QString> enterTunnelNamespace()
{
    // Needs root, and moves just the calling thread, which is why it has to run before the relay
    // and transports are created.
    if (::unshare(CLONE_NEWNET) != 0)
        return std::unexpected(QStringLiteral("unshare failed"));
    const QString ip = QStringLiteral("/usr/sbin/ip");
    const QList<QStringList> steps {
        { "link", "set", "lo", "up" },
        { "link", "add", "ztun0", "type", "veth", "peer", "name", "ztun1" },
        { "addr", "add", "10.8.3.7/16", "dev", "ztun0" },
        { "addr", "add", "10.8.0.1/16", "dev", "ztun0" },
        { "link", "set", "ztun0", "up" },
        { "link", "set", "ztun1", "up" },
    };
    for (const QStringList& step : steps) {
        // Stops at the first failing step, since later ones build on the interface and addresses
        // set up before.
        if (auto done = test::runTool(ip, step); !done)
            return std::unexpected(done.error());
    }
    return {};
}

} // namespace

TEST(TransferInTunnelE2ETest, TheRelayIsFoundFromTheTunnelAddressAndAFileCrosses)
{
    ZARVO_SKIP_UNLESS_ROOT("network namespaces");
    const auto entered = enterTunnelNamespace();
    ASSERT_TRUE(entered) << entered.error().toStdString();

    test::TransferRelay relay("10.8.0.1");
    ASSERT_TRUE(relay.listen());
    test::EmptyDeviceDetails details;
    ReadyRecorder aliceFlows;
    ReadyRecorder bobFlows;
    QKDTransport alice(details);
    QKDTransport bob(details);
    alice.setFlows(aliceFlows);
    bob.setFlows(bobFlows);

    const QString aliceURL = relayURI("10.8.3.7", "AB12-CD34", false, "", "alice@example.com");
    ASSERT_TRUE(aliceURL.startsWith("ws://10.8.0.1:8099/?commonname=ab12cd34&qkd_ready=False&endpoint=&username="));
    alice.start("AB12-CD34", aliceURL, false, "10.8.3.7");
    bob.start("EF56", relayURI("10.8.3.7", "EF56", false, "", "bob@example.com"), false, "10.8.3.7");
    // Both clients must be registered under their normalised IDs before one addresses the other:
    // "AB12-CD34" is known to the relay as "ab12cd34".
    ASSERT_TRUE(
        test::waitUntil([&] { return relay.openConnections("ab12cd34") == 1 && relay.openConnections("ef56") == 1; }));

    // Bob listens on the tunnel address, then tells Alice over the relay.
    QTemporaryDir folder;
    const QByteArray content(700000, 'z');
    QFile source(folder.filePath("plan.txt"));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly) && source.write(content) == content.size());
    source.close();
    std::atomic<bool> bound = false;
    auto receive = std::async(std::launch::async, [&] {
        return DirectTransfer::receive(
            "10.8.3.7", folder.filePath("received.txt"), DirectTransfer::port, content.size(), "10.8.3.7",
            [] { return false; }, [&] { bound = true; }, {});
    });
    // Waiting for the bound callback keeps the ready message, and so the send, from going out
    // before the port accepts connections.
    ASSERT_TRUE(test::waitUntil([&] { return bound.load(); }));
    bob.onExecutor([&] { EXPECT_TRUE(bob.send({ { "target_id", "ab12cd34" }, { "payload", "READY_TO_RECEIVE" } })); });
    ASSERT_TRUE(test::waitUntil([&] { return aliceFlows.readyFrom() == "ef56"; }));

    TransferCancellation cancellation;
    auto send = std::async(std::launch::async, [&] {
        return DirectTransfer::send(folder.filePath("plan.txt"), "10.8.3.7", DirectTransfer::port, cancellation, {});
    });
    // Polling with a zero wait lets the test fail if the send hangs, where calling get() at once
    // would block.
    ASSERT_TRUE(test::waitUntil([&] { return send.wait_for(0s) == std::future_status::ready; }));
    const auto sent = send.get();
    EXPECT_TRUE(sent) << sent.error().description().toStdString();
    const auto landed = receive.get();
    ASSERT_TRUE(landed) << landed.error().description().toStdString();
    // The file is opened at the path that receive returned, not at the one requested.
    QFile arrived(*landed);
    ASSERT_TRUE(arrived.open(QIODevice::ReadOnly));
    EXPECT_EQ(arrived.readAll(), content);
}
