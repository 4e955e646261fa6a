/*
 * Runs QKDTransport clients against a TransferRelay on loopback addresses and checks what they
 * send, hand on, log and do after a drop. A test starts an Endpoint, waits until the relay sees it
 * connected, and then feeds in frames through the relay or a second endpoint. Results are read
 * from the relay's recorded frames, the calls kept by RecordingFlows and the log files. The client
 * works on its own thread, so tests poll with waitUntil and reach its state through onExecutor.
 * Where a message must have no effect, a harmless frame sent after it marks the point at which it
 * has arrived.
 */
#include "ClientLogText.h"
#include "TestSupport.h"
#include "TransferRelay.h"

#include "ZarvoClient/Backend/Transfer/DeviceDetails.h"
#include "ZarvoClient/Backend/Transfer/QKDTransport.h"
#include "ZarvoClient/Backend/Transfer/TimestampedLog.h"
#include "ZarvoClient/Backend/Transfer/TransferFlows.h"
#include "ZarvoClient/Backend/Transfer/TransportID.h"
#include "ZarvoClient/Core/EventBus.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <mutex>

using namespace zarvo;
using namespace std::chrono_literals;
using test::LoopbackRange;
using test::TransferRelay;

namespace {

class FakeDeviceDetails final : public DeviceDetails
{
public:
    QJsonObject payload() override { return { { "hostname", "desk-7" }, { "os", "Debian 12" } }; }
    QJsonArray applications() override { return { "firefox", "gimp" }; }
};

// Records what the relay client hands on; read from the test thread while the client's thread writes.
class RecordingFlows final : public TransferFlows
{
public:
    void incomingRequest(const QJsonObject& message) override
    {
        add(QStringLiteral("request ") + message.value("from").toString());
    }
    void refused(const QString& from) override { add(QStringLiteral("refused ") + from); }
    void readyToReceive(const std::optional<QString>& from) override
    {
        // Records an absent sender as a visible word, so that it can't be mistaken for an empty
        // key.
        add(QStringLiteral("ready ") + from.value_or(QStringLiteral("<none>")));
    }
    void aborted(const QString& from) override { add(QStringLiteral("aborted ") + from); }
    // Decides what an incoming ABORT means: with the sender's key in this list it is handed on,
    // and with an empty list and no other transfer it is stale.
    QStringList sendPeerKeys() const override
    {
        std::lock_guard guard(m_lock);
        return m_sendPeerKeys;
    }
    void failAllPendingSends() override { add(QStringLiteral("failAll")); }

    void setSendPeerKeys(const QStringList& keys)
    {
        std::lock_guard guard(m_lock);
        m_sendPeerKeys = keys;
    }
    QStringList calls() const
    {
        std::lock_guard guard(m_lock);
        return m_calls;
    }

private:
    void add(const QString& call)
    {
        std::lock_guard guard(m_lock);
        m_calls.append(call);
    }

    // Guards both lists below; mutable so that the const readers can take it.
    mutable std::mutex m_lock;
    QStringList m_calls;
    QStringList m_sendPeerKeys;
};

// One client with its doubles. Members are destroyed in reverse order, so the transport goes first
// and the details and flows it was given outlive it.
struct Endpoint
{
    explicit Endpoint()
    {
        transport.setFlows(flows);
        // Must come before start, as a retry would otherwise wait out the normal pause.
        transport.setReconnectDelayForTesting(100ms);
    }

    FakeDeviceDetails details;
    RecordingFlows flows;
    QKDTransport transport { details };
};

// The relay log without its time stamps.
QStringList relayLog()
{
    QStringList lines;
    QFile file(TimestampedLog::relayLogFile());
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    // Cutting at the first space drops the stamp and keeps later spaces, so "T --- dropped: x"
    // becomes "--- dropped: x". The empty piece after the final newline is skipped.
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            lines.append(QString::fromUtf8(line).section(QLatin1Char(' '), 1));
    }
    return lines;
}

// Compares only the start of a line, so a caller can leave off a tail that varies, such as the
// cause after "--- dropped: ".
qsizetype count(const QStringList& lines, const QString& prefix)
{
    return std::count_if(lines.begin(), lines.end(), [&](const QString& line) { return line.startsWith(prefix); });
}

// Compares whole objects: key order doesn't matter, but an extra key or another value makes the
// match fail.
bool hasFrame(const QList<QJsonObject>& frames, const QJsonObject& wanted)
{
    return frames.contains(wanted);
}

QJsonObject user(const QString& commonname, const QString& name, bool connected)
{
    return { { "commonname", commonname }, { "username", name }, { "local_ip", "10.8.1.2" },
        { "connected", connected } };
}

class QKDTransportTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running without a relay.
    void SetUp() override { ASSERT_TRUE(relay.listen()); }

    QString urlFor(const QString& commonName) const
    {
        return relayURI(range.tunnelAddress(), commonName, false, "", commonName + "@example.com");
    }
    // Returns once the relay counts the connection, so frames can be injected right away. A failed
    // wait ends this helper, not the calling test. The relay takes AB-12 and ab12 as the same
    // device.
    void startAndWait(Endpoint& endpoint, const QString& commonName)
    {
        endpoint.transport.start(commonName, urlFor(commonName), false, range.tunnelAddress());
        ASSERT_TRUE(test::waitUntil([&] { return relay.openConnections(commonName) == 1; }));
    }

    // Must be declared before the relay, whose initialiser takes its address from it.
    LoopbackRange range = LoopbackRange::ofThisProcess();
    TransferRelay relay { range.relayAddress() };
};

} // namespace

TEST_F(QKDTransportTest, TwoEndpointsExchangeTheConversationThroughTheRelay)
{
    Endpoint alice;
    Endpoint bob;
    QList<AppEvent> events;
    const EventBus::Subscription subscription
        = EventBus::shared().subscribe([&](const AppEvent& event) { events.append(event); });
    startAndWait(alice, "AB-12");
    startAndWait(bob, "CD-34");
    EXPECT_EQ(relay.connections().front().query.queryItemValue("username", QUrl::FullyDecoded), "AB-12@example.com");
    EXPECT_EQ(relay.connections().front().query.queryItemValue("qkd_ready"), "False");

    // A users list is adopted without this device and answered with the QKD announcement.
    relay.sendUsers("ab12", { user("AB-12", "alice", true), user("cd-34", "bob", true), user("ef56", "Eve", false) });
    ASSERT_TRUE(test::waitUntil([&] {
        return hasFrame(relay.framesFrom("ab12"), { { "qkd_ready", "False" }, { "qkd_sae_endpoint", "" } });
    }));
    ASSERT_TRUE(test::waitUntil([&] { return !events.isEmpty(); }));
    const auto* peers = std::get_if<AppEvents::peersUpdated>(&events.front());
    ASSERT_TRUE(peers);
    // Of the three users sent, AB-12 is this device and is left out, while ef56 stays although it
    // isn't connected.
    ASSERT_EQ(peers->peers.size(), 2);
    EXPECT_EQ(peers->peers.front().displayName(), "bob");

    // A request reaches the other side's flows with the sender the relay set; a repeat from the same user is ignored.
    const QJsonObject prompt { { "target_id", "cd34" }, { "payload", "QKD_PROMPT" },
        { "meta", QJsonObject { { "filename", "report.pdf" }, { "size", 10 } } } };
    alice.transport.onExecutor([&] { EXPECT_TRUE(alice.transport.send(prompt)); });
    ASSERT_TRUE(test::waitUntil([&] { return bob.flows.calls().contains("request ab12"); }));
    bob.transport.onExecutor([&] { EXPECT_EQ(bob.transport.pendingIncomingPeerID(), "ab12"); });
    alice.transport.onExecutor([&] { alice.transport.send(prompt); });
    // A request from someone else meanwhile is refused as busy.
    relay.inject("cd34", { { "payload", "qkd_prompt" }, { "from", "ef56" } });
    ASSERT_TRUE(test::waitUntil([&] {
        return hasFrame(relay.framesFrom("cd34"), { { "target_id", "ef56" }, { "payload", "QKD_RESPONSE: N" } });
    }));
    // The prompt was sent twice but handed on once, and the repeat draws no refusal either; only
    // ef56 is turned away.
    EXPECT_EQ(bob.flows.calls().count("request ab12"), 1);
    EXPECT_FALSE(hasFrame(relay.framesFrom("cd34"), { { "target_id", "ab12" }, { "payload", "QKD_RESPONSE: N" } }));

    // Answers, readiness and an ABORT come back to the sender's flows.
    const auto sendFromBob = [&](const QString& payload) {
        bob.transport.onExecutor([&] { bob.transport.send({ { "target_id", "ab12" }, { "payload", payload } }); });
    };
    // Only two of these four messages lead to a call. QUEUED and the accepting Y give none, YES is
    // not the exact answer and counts as a refusal, and the readiness message is recognised
    // despite its case and whitespace.
    sendFromBob("STATUS: QUEUED");
    sendFromBob("QKD_RESPONSE: Y");
    sendFromBob("QKD_RESPONSE: YES");
    sendFromBob(" ready_to_receive\n");
    // Has to be set before the ABORT leaves Bob, since Alice's client looks at the keys when it
    // arrives and would otherwise drop it as stale.
    alice.flows.setSendPeerKeys({ "cd34" });
    sendFromBob("ABORT");
    ASSERT_TRUE(test::waitUntil([&] { return alice.flows.calls().contains("aborted cd34"); }));
    EXPECT_EQ(alice.flows.calls(), (QStringList { "refused cd34", "ready cd34", "aborted cd34" }));
    // The event names the peer by the display name from the users list, not by the key cd34.
    ASSERT_TRUE(test::waitUntil([&] {
        return std::any_of(events.begin(), events.end(), [](const AppEvent& event) {
            const auto* aborted = std::get_if<AppEvents::transferAborted>(&event);
            return aborted && aborted->peer == "bob";
        });
    }));

    // With nothing in progress with that user, an ABORT is stale.
    alice.flows.setSendPeerKeys({});
    sendFromBob("ABORT");
    // Serves as a marker: it follows the ABORT on the same path, so once it is logged the ABORT
    // has arrived as well.
    sendFromBob("STATUS: QUEUED");
    ASSERT_TRUE(
        test::waitUntil([&] { return count(relayLog(), R"({"from":"cd34","payload":"STATUS: QUEUED")") == 2; }));
    // An empty task waits for the client's executor to finish what it was doing, so the logged
    // frames have also been handled when the calls are read.
    alice.transport.onExecutor([] {});
    EXPECT_EQ(alice.flows.calls().count("aborted cd34"), 1);

    // Every frame in and out is in the relay log.
    const QStringList log = relayLog();
    // Two lines, because the repeated prompt was sent as well, even though Bob ignored it.
    EXPECT_EQ(count(log, ">>> " + QString::fromUtf8(QJsonDocument(prompt).toJson(QJsonDocument::Compact))), 2);
    EXPECT_EQ(count(log, "--- connecting as ab12 to " + urlFor("AB-12")), 1);
}

TEST_F(QKDTransportTest, ForgedAndSenderlessMessagesChangeNothing)
{
    Endpoint alice;
    startAndWait(alice, "AB-12");
    // A send to cd34 and a request from cd34 are both in progress, so an ABORT wrongly credited to
    // cd34 would have something to act on.
    alice.flows.setSendPeerKeys({ "cd34" });
    alice.transport.onExecutor([&] { alice.transport.setPendingIncomingPeerID(QStringLiteral("cd34")); });

    const QJsonObject cases[] = {
        // Nested sender other than the relay's outer one.
        { { "from", "ef56" }, { "data", QJsonObject { { "payload", "ABORT" }, { "from", "cd34" } } } },
        // No sender at all.
        { { "payload", "ABORT" } },
        // A users list relayed from a peer.
        { { "from", "ef56" }, { "users", QJsonArray { user("x1", "Xavier", true) } } },
        // A tower request relayed from a peer.
        { { "from", "ef56" }, { "request_type", "get_user_data" }, { "command_id", "c9" } },
    };
    for (const QJsonObject& message : cases)
        relay.inject("ab12", message);
    // This status causes neither a call nor an answer. Once its line is in the log, the four
    // messages injected before it have been received too, and the checks below can't pass merely
    // by being early.
    relay.inject("ab12", { { "payload", "STATUS: QUEUED" } });
    ASSERT_TRUE(test::waitUntil([&] { return count(relayLog(), R"({"payload":"STATUS: QUEUED"})") == 1; }));
    alice.transport.onExecutor([&] {
        EXPECT_TRUE(alice.transport.peers().isEmpty());
        EXPECT_EQ(alice.transport.pendingIncomingPeerID(), "cd34");
    });
    EXPECT_TRUE(alice.flows.calls().isEmpty());
    // Neither the peer's users list nor its tower request was answered; a genuine list would have
    // drawn the QKD announcement.
    EXPECT_TRUE(relay.framesFrom("ab12").isEmpty());
}

TEST_F(QKDTransportTest, TowerRequestsAreAnsweredWithTheDeviceDetails)
{
    Endpoint alice;
    startAndWait(alice, "AB-12");
    relay.inject("ab12", { { "request_type", "get_user_data" }, { "command_id", "c1" } });
    // Without a command id the answer still goes out, with an empty one.
    relay.inject("ab12", { { "request_type", "get_user_apps" } });
    // The request type is matched in its exact case, unlike a payload, so c2 gets no answer.
    relay.inject("ab12", { { "request_type", "GET_USER_DATA" }, { "command_id", "c2" } });
    const QList<QJsonObject> expected {
        { { "type", "agent.client_tunnel_data" }, { "command_id", "c1" },
            { "payload", QJsonObject { { "hostname", "desk-7" }, { "os", "Debian 12" } } } },
        { { "type", "agent.client_tunnel_apps" }, { "command_id", "" },
            { "payload", QJsonObject { { "get_apps", QJsonArray { "firefox", "gimp" } } } } },
    };
    // After the two expected answers a marker is sent behind the third request, so an answer to c2
    // would be in the list compared below.
    ASSERT_TRUE(test::waitUntil([&] { return relay.framesFrom("ab12").size() >= 2; }));
    relay.inject("ab12", { { "payload", "STATUS: QUEUED" } });
    ASSERT_TRUE(test::waitUntil([&] { return count(relayLog(), R"({"payload":"STATUS: QUEUED"})") == 1; }));
    alice.transport.onExecutor([] {});
    EXPECT_EQ(relay.framesFrom("ab12"), expected);
}

TEST_F(QKDTransportTest, StartingAgainWithTheSameURLIsSilent)
{
    Endpoint alice;
    startAndWait(alice, "AB-12");
    const QStringList before = relayLog();
    alice.transport.start("AB-12", urlFor("AB-12"), false, range.tunnelAddress());
    // Waits until the second start has been dealt with; comparing the logs at once could pass
    // before it had done anything.
    alice.transport.onExecutor([] {});
    EXPECT_EQ(relayLog(), before);
    EXPECT_EQ(relay.connections().size(), 1);
}

TEST_F(QKDTransportTest, AMovedRelayClosesTheOldSocketWhichNeverReconnects)
{
    TransferRelay moved(range.relayAddress(2));
    ASSERT_TRUE(moved.listen());
    Endpoint alice;
    startAndWait(alice, "AB-12");
    QString movedURL = urlFor("AB-12");
    // Only the relay's address changes, so user and query stay the same and the move is the sole
    // reason to reconnect.
    movedURL.replace(range.relayAddress(1), range.relayAddress(2));
    alice.transport.start("AB-12", movedURL, false, range.tunnelAddress());
    ASSERT_TRUE(test::waitUntil([&] { return moved.openConnections("ab12") == 1; }));
    ASSERT_TRUE(test::waitUntil([&] { return !relay.connections().front().open; }));
    EXPECT_EQ(relay.connections().front().closeCode, 1001);
    EXPECT_EQ(count(relayLog(), "--- relay moved from " + urlFor("AB-12") + " to " + movedURL), 1);
    // One drop is logged for the move, that of the old socket.
    ASSERT_TRUE(test::waitUntil([&] { return count(relayLog(), "--- dropped: ") == 1; }));

    // A reconnect of the new socket takes the same pause the old one would have waited out.
    moved.drop("ab12");
    ASSERT_TRUE(test::waitUntil([&] { return moved.openConnections("ab12") == 1; }));
    // The relay keeps closed connections in its list. One entry on the old relay therefore means
    // it saw no second attempt, while the new relay has two, one from before the drop and one from
    // after it.
    EXPECT_EQ(relay.connections().size(), 1);
    EXPECT_EQ(moved.connections().size(), 2);
}

TEST_F(QKDTransportTest, ARelayThatIsDownIsRetriedUntilItListens)
{
    // The logs are the program's: earlier cases' lines stay in them.
    const auto logged = [](const QString& text, bool errorLog) {
        // Log lines are written later than they are issued, so the files are read only once the
        // pending writes are done.
        Log::waitForPendingWrites();
        const QString log
            = errorLog ? QString::fromUtf8(test::fileContents(AppPaths::errorLogFile())) : test::clientLogText();
        return log.count(text);
    };
    // Taken before anything is started, so the checks below compare increases and not totals.
    const qsizetype reconnectsBefore = logged("QKD transport reconnected", false);
    const qsizetype dropsBefore = logged("QKD transport dropped", true);
    // Stops the relay that SetUp started, so that the first attempts fail.
    relay.shutDown();
    Endpoint alice;
    alice.transport.start("AB-12", urlFor("AB-12"), false, range.tunnelAddress());
    // Three drops show that the client goes on retrying after repeated failures and not just once.
    ASSERT_TRUE(test::waitUntil([&] { return count(relayLog(), "--- dropped: ") >= 3; }));
    ASSERT_TRUE(relay.listen());
    ASSERT_TRUE(test::waitUntil([&] { return relay.openConnections("ab12") == 1; }));
    alice.transport.onExecutor([&] { EXPECT_TRUE(alice.transport.isRunning()); });
    // The error log has the drop once, not each retry; the client log the recovery.
    ASSERT_TRUE(test::waitUntil([&] { return logged("QKD transport reconnected", false) == reconnectsBefore + 1; }));
    EXPECT_EQ(logged("QKD transport dropped", true), dropsBefore + 1);

    // A later drop is a new one.
    relay.drop("ab12");
    // Asking for two connections in all makes sure that the open one is the new one and not the
    // one being dropped.
    ASSERT_TRUE(test::waitUntil([&] { return relay.openConnections("ab12") == 1 && relay.connections().size() == 2; }));
    ASSERT_TRUE(test::waitUntil([&] { return logged("QKD transport reconnected", false) == reconnectsBefore + 2; }));
    EXPECT_EQ(logged("QKD transport dropped", true), dropsBefore + 2);
}

TEST_F(QKDTransportTest, EachDropIsLoggedWithItsRealCause)
{
    // Each case brings about one kind of drop and names the cause expected in the relay log and,
    // unless the client itself stopped, in the error log.
    const struct
    {
        const char* name;
        std::function<void(Endpoint&)> drop;
        QString cause;
    } cases[] = {
        { "nothing listens",
            [&](Endpoint& endpoint) {
                QUrl refused(urlFor("AB-12"));
                // Keeps the host but takes a port on which nothing listens, so the attempt is
                // refused at once.
                refused.setPort(8098);
                endpoint.transport.start("AB-12", refused.toString(), false, range.tunnelAddress());
            },
            "refused: Connection refused" },
        { "the server closes going away",
            [&](Endpoint& endpoint) {
                startAndWait(endpoint, "AB-12");
                relay.close("ab12", 1001);
            },
            "closed by the server with code 1001" },
        { "the server cuts the connection",
            [&](Endpoint& endpoint) {
                startAndWait(endpoint, "AB-12");
                relay.drop("ab12");
            },
            "cut off by the server without a close frame: The remote host closed the connection" },
        { "this client stops",
            [&](Endpoint& endpoint) {
                startAndWait(endpoint, "AB-12");
                endpoint.transport.stop();
            },
            "closed by this client with code 1001" },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // With the file gone, the first drop found afterwards belongs to this case. The error log
        // is kept, so its lines are counted before and after instead.
        QFile::remove(TimestampedLog::relayLogFile());
        Log::waitForPendingWrites();
        const qsizetype errorsBefore = QString::fromUtf8(test::fileContents(AppPaths::errorLogFile()))
                                           .count("QKD transport dropped: " + each.cause + "; retrying");
        {
            // The inner scope destroys the client before the logs are compared.
            Endpoint endpoint;
            each.drop(endpoint);
            ASSERT_TRUE(test::waitUntil([&] { return count(relayLog(), "--- dropped: ") >= 1; }));
            // Ends the retries, which would otherwise go on adding drops. In the last case this is
            // a second stop.
            endpoint.transport.stop();
        }
        // Takes the first drop, since the refused case may have retried and logged several by now.
        EXPECT_EQ(relayLog().filter("--- dropped: ").front(), "--- dropped: " + each.cause);
        if (each.cause.startsWith("closed by this client"))
            continue; // a stop is no failure to report
        Log::waitForPendingWrites();
        // One more line, however many retries there were: a run of failures is reported once.
        EXPECT_EQ(QString::fromUtf8(test::fileContents(AppPaths::errorLogFile()))
                      .count("QKD transport dropped: " + each.cause + "; retrying"),
            errorsBefore + 1);
    }
}

TEST_F(QKDTransportTest, StopClosesWithGoingAwayAndFailsTheParkedSends)
{
    Endpoint alice;
    startAndWait(alice, "AB-12");
    alice.transport.stop();
    ASSERT_TRUE(test::waitUntil([&] { return !relay.connections().front().open; }));
    EXPECT_EQ(relay.connections().front().closeCode, 1001);
    // The close shows up at the relay and in the log independently, so each is waited for.
    ASSERT_TRUE(test::waitUntil([&] { return count(relayLog(), "--- dropped: ") == 1; }));
    ASSERT_TRUE(test::waitUntil([&] { return !alice.flows.calls().isEmpty(); }));
    EXPECT_EQ(alice.flows.calls(), QStringList { "failAll" });

    // Well past the reconnect pause, no new connection was made.
    TransferRelay marker(range.relayAddress(3));
    ASSERT_TRUE(marker.listen());
    Endpoint other;
    QString markerURL = urlFor("CD-34");
    markerURL.replace(range.relayAddress(1), range.relayAddress(3));
    other.transport.start("CD-34", markerURL, false, range.tunnelAddress());
    ASSERT_TRUE(test::waitUntil([&] { return marker.openConnections("cd34") == 1; }));
    marker.drop("cd34");
    ASSERT_TRUE(test::waitUntil([&] { return marker.openConnections("cd34") == 1; }));
    EXPECT_EQ(relay.connections().size(), 1);
    alice.transport.onExecutor([&] { EXPECT_FALSE(alice.transport.isRunning()); });
}

TEST_F(QKDTransportTest, AnUnusableURLIsRefused)
{
    Endpoint alice;
    alice.transport.start("AB-12", "ftp://127.0.0.1:8099/", false, range.tunnelAddress());
    alice.transport.onExecutor([&] { EXPECT_FALSE(alice.transport.isRunning()); });
    // The refusal leaves a line in the log but reaches no flow, not even as failAll.
    EXPECT_EQ(count(relayLog(), "--- refused url ftp://127.0.0.1:8099/"), 1);
    EXPECT_TRUE(alice.flows.calls().isEmpty());
}

TEST_F(QKDTransportTest, AnAbortGoesOverAOneShotSocketWhenTheMainOneIsGone)
{
    Endpoint alice;
    startAndWait(alice, "AB-12");
    alice.transport.stop();
    // The main socket has to be gone before the abort is sent, or it could still travel over that
    // one.
    ASSERT_TRUE(test::waitUntil([&] { return relay.openConnections("ab12") == 0; }));
    // The peer is given as CD-34 and must appear in the frame as cd34, the form used for the
    // target.
    alice.transport.onExecutor([&] { alice.transport.sendAbortReliably("CD-34", "report.pdf"); });

    const QJsonObject abort { { "target_id", "cd34" }, { "payload", "ABORT" },
        { "meta", QJsonObject { { "filename", "report.pdf" }, { "size", "0" } } } };
    // The second connection has to be closed again too: the client ends it by itself after
    // sending.
    ASSERT_TRUE(test::waitUntil([&] { return relay.connections().size() == 2 && !relay.connections().back().open; }));
    // The same query presents the one-shot socket to the relay as the same user.
    EXPECT_EQ(relay.connections().back().query, relay.connections().front().query);
    // The ABORT is the only frame, with no announcement before it.
    EXPECT_EQ(relay.connections().back().frames.size(), 1);
    EXPECT_EQ(relay.framesFrom("ab12").back(), abort);
    // A normal closure, unlike the 1001 with which stop ends the main socket.
    EXPECT_EQ(relay.connections().back().closeCode, 1000);
    EXPECT_EQ(count(relayLog(),
                  ">>> " + QString::fromUtf8(QJsonDocument(abort).toJson(QJsonDocument::Compact)) + " [one-shot]"),
        1);
}
