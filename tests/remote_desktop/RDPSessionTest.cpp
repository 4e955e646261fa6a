/*
 * Drives an RDPSession against a local server that plays the broker, and checks both directions:
 * the JSON frames the session sends, and what it does with frames, policy changes and relays that
 * reach it. The fixture gathers the session's ends and consent requests from the event bus and its
 * log lines through a callback. Most tests open the control plane first and then wait for frames
 * or events, because sending and announcing happen asynchronously. The snapshot shows the
 * session's state between the steps.
 */
#include "ManagementServer.h"
#include "RecordingNotifier.h"
#include "TestSupport.h"

#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/RemoteDesktop/RDPSession.h"
#include "ZarvoClient/Security/Policy/RemoteAccessGate.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>

using namespace zarvo;
using namespace std::chrono_literals;
using test::ManagementServer;

namespace {

// A policy the test can change while a session runs. The rules are atomic because the session may
// ask for them from another thread.
class FakeGate final : public RemoteAccessGate
{
public:
    bool blocksRemoteDesktop() const override { return desktop; }
    // The desktop rule covers terminals as well, whereas the terminal rule leaves the desktop
    // alone.
    bool blocksRemoteTerminal() const override { return terminal || desktop; }

    std::atomic<bool> desktop = false;
    std::atomic<bool> terminal = false;
};

// A peer that is not busy, with an id and a platform the caller may replace; passing std::nullopt
// makes the platform absent.
RDPPeer peer(const QString& id = QStringLiteral("device-9"), std::optional<QString> platform = QStringLiteral("linux"))
{
    return RDPPeer { id, QStringLiteral("ana@example.com"), QStringLiteral("Example"), false, platform };
}

// Text that does not parse gives an empty object, so a bad frame fails the comparison that uses
// it.
QJsonObject json(const QByteArray& frame)
{
    return QJsonDocument::fromJson(frame).object();
}

// The request as the broker words it. The expiry is written with milliseconds, because tests use
// lifetimes below one second and compare the time exactly.
QByteArray consentFrame(const QString& id, const QDateTime& expiresAt)
{
    return QJsonDocument(QJsonObject {
                             { "type", "session_request" },
                             { "session_id", id },
                             { "from_device_id", "device-2" },
                             { "from_email", "bo@example.com" },
                             { "from_company", "Example" },
                             { "expires_at", expiresAt.toString(Qt::ISODateWithMs) },
                         })
        .toJson(QJsonDocument::Compact);
}

// Makes a new server, gate and session for each test, so connection numbers start at 0 and no
// state carries over.
class RDPSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_server.startError(), QString());
        // The server's certificate is signed by its own test authority, which must be accepted
        // before a wss connection can succeed. The session already exists here, but it connects
        // only later, in openBroker.
        Preferences::setValue(QStringLiteral("zarvo.development.trustedCAFile"), m_server.caCertificatePath());
        // Events of other kinds are passed over; the two kept here are recorded in the order they
        // arrive.
        m_subscription = EventBus::shared().subscribe([this](const AppEvent& event) {
            if (const auto* ended = std::get_if<AppEvents::rdpSessionEnded>(&event))
                m_ended << ended->reason;
            if (const auto* request = std::get_if<AppEvents::rdpConsentRequest>(&event))
                m_requests << request->request;
        });
    }

    RDPSettings settings(bool allowIncoming = true) const
    {
        return RDPSettings { allowIncoming, true,
            QStringLiteral("wss://%1/api/v1/client/ws/rdp-broker").arg(m_server.host()) };
    }

    void openBroker(bool allowIncoming = true)
    {
        ASSERT_TRUE(m_session.openControlPlane(settings(allowIncoming)).has_value());
        // A successful openControlPlane means only that connecting has begun, so the helper waits
        // until the snapshot reports it open.
        ASSERT_TRUE(test::waitUntil([&] { return m_session.snapshot().controlPlaneOpen; }));
    }

    // Looks at the first connection alone; a test that opens the control plane repeatedly has to
    // pick its connection itself.
    QList<QByteArray> frames() const { return m_server.connection(0).textFrames; }
    bool waitForFrames(int count)
    {
        // The connection count is checked first, so that connection 0 is not asked for before it
        // exists. More frames than wanted also satisfy the wait, so an exact number needs a check
        // of its own.
        return test::waitUntil([&] { return m_server.connectionCount() > 0 && frames().size() >= count; });
    }

    // The order of the members matters: the session refers to the gate, the notifier, the log
    // lines and their lock, so these are declared before it and destroyed after it.
    ManagementServer m_server;
    FakeGate m_gate;
    QStringList m_infoLines;
    // The log callback can run on a thread other than the test's, so each access to the lines
    // takes this lock.
    std::mutex m_infoLock;
    RecordingNotifier m_notifier;
    RDPSession m_session { m_gate, m_notifier, [this](const QString& line) {
                              std::lock_guard guard(m_infoLock);
                              m_infoLines << line;
                          } };
    EventBus::Subscription m_subscription;
    QStringList m_ended;
    QList<RDPConsentRequest> m_requests;
};

// Sends one frame of each kind and compares them as JSON objects, so the order of the keys does
// not count but an extra or missing key does.
TEST_F(RDPSessionTest, theThreeFramesReachTheBrokerExactly)
{
    openBroker();
    EXPECT_TRUE(m_session.connect(peer(), SessionMode::remoteDesktop));
    m_session.respondToConsent(QStringLiteral("s-1"), false);
    // Gives the dialled session its id, as the broker's start would; the end frame below carries
    // it.
    m_session.outgoingSessionStarted(QStringLiteral("s-2"));
    m_session.endSession();
    ASSERT_TRUE(waitForFrames(3));
    EXPECT_EQ(json(frames()[0]), (QJsonObject { { "type", "request_session" }, { "target_device_id", "device-9" } }));
    EXPECT_EQ(json(frames()[1]),
        (QJsonObject { { "type", "session_response" }, { "session_id", "s-1" }, { "accept", false } }));
    EXPECT_EQ(json(frames()[2]), (QJsonObject { { "type", "end_session" }, { "session_id", "s-2" } }));
    ASSERT_TRUE(test::waitUntil([&] { return m_ended.size() >= 2; }));
    // The refusal of s-1 is announced as an end of its own, before the end of s-2.
    EXPECT_EQ(m_ended, (QStringList { "declined", "closed_by_viewer" }));
    EXPECT_FALSE(m_session.snapshot().isDialingOut);
}

// Tries the rules against the modes on one open connection. A refused request must leave no trace
// at the broker, but warn the person and write one log line; an allowed one must go out without
// either.
TEST_F(RDPSessionTest, thePolicyGateRefusesLocallyWithAWarning)
{
    struct Case
    {
        bool desktopRule;
        bool terminalRule;
        SessionMode mode;
        // Its presence decides the expected outcome of the case, not just the text.
        std::optional<QString> warning; // none: the request goes out
    };
    const QString desktopText
        = QStringLiteral("Your administrator has blocked remote desktop sessions on this computer.");
    const QString terminalText
        = QStringLiteral("Your administrator has blocked remote terminal sessions on this computer.");
    // The third case shows that the desktop rule alone also stops ssh, with the terminal wording.
    // The last three cases are the ones that reach the broker, so three frames are due.
    const Case cases[] = {
        { true, false, SessionMode::remoteDesktop, desktopText },
        { true, false, SessionMode::nativeFrames, desktopText },
        { true, false, SessionMode::ssh, terminalText },
        { false, true, SessionMode::ssh, terminalText },
        { false, true, SessionMode::remoteDesktop, std::nullopt },
        { false, true, SessionMode::nativeFrames, std::nullopt },
        { false, false, SessionMode::ssh, std::nullopt },
    };
    openBroker();
    int sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "desktop " << c.desktopRule << " terminal " << c.terminalRule << " mode "
                                        << int(c.mode));
        m_gate.desktop = c.desktopRule;
        m_gate.terminal = c.terminalRule;
        // Clears the dialling state left by the case before. Each pass adds one end event, which
        // the count at the bottom of the test relies on.
        m_session.teardownSession(QStringLiteral("closed_by_viewer"));
        const qsizetype notificationsBefore = m_notifier.all().size();
        {
            std::lock_guard guard(m_infoLock);
            m_infoLines.clear();
        }
        const bool result = m_session.connect(peer(), c.mode);
        const QList<NotificationRecord> notifications = m_notifier.all();
        if (c.warning) {
            EXPECT_FALSE(result);
            EXPECT_FALSE(m_session.snapshot().isDialingOut);
            // Exactly one more than before, so a warning shown twice would fail.
            ASSERT_EQ(notifications.size(), notificationsBefore + 1);
            // The newest notification is expected at the front: in the third case the two older
            // ones still carry the desktop wording.
            EXPECT_EQ(notifications.first().severity, Severity::warning);
            EXPECT_EQ(notifications.first().message, *c.warning);
            std::lock_guard guard(m_infoLock);
            EXPECT_EQ(m_infoLines, QStringList { "Outbound session refused locally: company policy blocks it." });
        } else {
            EXPECT_TRUE(result);
            EXPECT_EQ(notifications.size(), notificationsBefore);
            ++sent;
        }
    }
    // Only the allowed requests reached the broker.
    ASSERT_TRUE(waitForFrames(sent));
    m_session.endSession();
    // Seven cases give seven ends from teardownSession, and endSession adds the eighth.
    ASSERT_TRUE(test::waitUntil([&] { return m_ended.size() >= int(std::size(cases)) + 1; }));
    // Checked exactly, after the wait: neither a refused request nor the final end, which had no
    // session id, may have produced a frame.
    EXPECT_EQ(frames().size(), sent);
}

// The refusal comes before anything is recorded, so the snapshot still shows its defaults: the
// name "peer" and no platform.
TEST_F(RDPSessionTest, aBusyPeerIsNeitherAskedNorRecorded)
{
    openBroker();
    RDPPeer busy = peer();
    busy.busy = true;
    EXPECT_FALSE(m_session.connect(busy, SessionMode::remoteDesktop));
    const RDPSession::Snapshot state = m_session.snapshot();
    EXPECT_FALSE(state.isDialingOut);
    EXPECT_EQ(state.peerName, "peer");
    EXPECT_TRUE(state.peerPlatform.isEmpty());
    // A later frame is the first the broker sees.
    EXPECT_TRUE(m_session.connect(peer(QStringLiteral("device-3")), SessionMode::ssh));
    ASSERT_TRUE(waitForFrames(1));
    // Frames keep their order, so if the busy peer had been asked, its request would be here
    // instead.
    EXPECT_EQ(json(frames()[0]).value("target_device_id"), "device-3");
}

// Asking a macOS peer for a remote desktop is recorded as nativeFrames, whatever the case of the
// letters. The name darwin does not count as macOS, an absent platform changes nothing, and ssh
// stays ssh.
TEST_F(RDPSessionTest, theModeFollowsThePeersPlatform)
{
    struct Case
    {
        std::optional<QString> platform;
        SessionMode asked;
        SessionMode recorded;
    };
    const Case cases[] = {
        { QStringLiteral("MacOS"), SessionMode::remoteDesktop, SessionMode::nativeFrames },
        { QStringLiteral("darwin"), SessionMode::remoteDesktop, SessionMode::remoteDesktop },
        { std::nullopt, SessionMode::remoteDesktop, SessionMode::remoteDesktop },
        { QStringLiteral("macos"), SessionMode::ssh, SessionMode::ssh },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform.value_or(QStringLiteral("(absent)")).toStdString());
        RDPPeer target = peer(QStringLiteral("device-4"), c.platform);
        // Without an email the peer's id serves as its name.
        target.email.clear();
        // The return value tells whether the request went out, not whether dialling began: with no
        // broker it is false, yet the mode, the name and the platform are recorded.
        EXPECT_FALSE(m_session.connect(target, c.asked)); // no broker
        const RDPSession::Snapshot state = m_session.snapshot();
        EXPECT_EQ(state.requestedMode, c.recorded);
        EXPECT_EQ(state.peerPlatform, c.platform.value_or(QString()));
        EXPECT_EQ(state.peerName, "device-4");
        EXPECT_TRUE(state.isDialingOut);
        m_session.teardownSession(QStringLiteral("closed_by_viewer"));
        EXPECT_FALSE(m_session.snapshot().isDialingOut);
    }
}

// The broker closes normally with code 1000 and no session was running; the end is announced all
// the same.
TEST_F(RDPSessionTest, aClosingBrokerEndsTheSessionAsPeerDisconnected)
{
    openBroker();
    m_server.close(0, 1000);
    // The end event is the signal to wait for; by then the control plane must be marked closed and
    // both log lines written.
    ASSERT_TRUE(test::waitUntil([&] { return !m_ended.isEmpty(); }));
    EXPECT_EQ(m_ended, QStringList { "peer_disconnected" });
    EXPECT_FALSE(m_session.snapshot().controlPlaneOpen);
    std::lock_guard guard(m_infoLock);
    EXPECT_EQ(
        m_infoLines, (QStringList { "Remote desktop control plane connected", "Remote desktop control plane closed" }));
}

// A disconnect from this side must do three things: close the connection with its own code,
// announce the end, and give up the attached relay together with the programs behind it.
TEST_F(RDPSessionTest, disconnectingClosesWithGoingAwayAndTearsDown)
{
    openBroker();
    int relay[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, relay), 0);
    bool released = false;
    // A start is taken only while a request is out, so a stray one must not create a session.
    m_session.outgoingSessionStarted(QStringLiteral("s-1")); // not dialling: ignored
    EXPECT_FALSE(m_session.snapshot().activeSessionID);
    // The session now owns relay[0] and calls the function when it lets the relay go; the test
    // keeps only the other end.
    m_session.attachRelay(relay[0], [&] { released = true; });
    m_session.disconnectControlPlane();
    ASSERT_TRUE(test::waitUntil([&] { return !m_server.connection(0).open && !m_ended.isEmpty(); }));
    // 1001 is the WebSocket code for "going away".
    EXPECT_EQ(m_server.connection(0).closeCode, 1001);
    EXPECT_EQ(m_ended, QStringList { "peer_disconnected" });
    EXPECT_TRUE(released);
    char byte;
    // End of stream shows that the descriptor itself was closed, not merely forgotten.
    EXPECT_EQ(::read(relay[1], &byte, 1), 0); // the relay end was closed
    ::close(relay[1]);
}

// Both addresses are turned down by openControlPlane itself, with no connection to wait for, and
// with different codes: ws is a WebSocket address without encryption, while https is no WebSocket
// address at all.
TEST_F(RDPSessionTest, plainBrokerAddressesNeedTheDevelopmentSetting)
{
    RDPSettings plain = settings();
    plain.brokerURL = QStringLiteral("ws://127.0.0.1:1/rdp");
    auto result = m_session.openControlPlane(plain);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, RemoteDesktopError::Code::plainTransportRefused);
    plain.brokerURL = QStringLiteral("https://127.0.0.1/rdp");
    result = m_session.openControlPlane(plain);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, RemoteDesktopError::Code::invalidBrokerURL);
}

// Follows a request from the broker's frame to the event that shows it and the snapshot that holds
// it, then accepts it. The accept sends the answer, makes the request's id the active session and
// clears the pending one.
TEST_F(RDPSessionTest, aConsentRequestIsShownAndAnAcceptGoesOut)
{
    openBroker();
    const QDateTime expiresAt = QDateTime::currentDateTimeUtc().addSecs(30);
    m_server.sendText(0, consentFrame(QStringLiteral("in-1"), expiresAt));
    ASSERT_TRUE(test::waitUntil([&] { return !m_requests.isEmpty(); }));
    const RDPConsentRequest& request = m_requests.first();
    EXPECT_EQ(request.id, "in-1");
    EXPECT_EQ(request.fromEmail, "bo@example.com");
    EXPECT_EQ(request.fromDeviceID, "device-2");
    // Compared to the millisecond, which works because the frame carries them.
    EXPECT_EQ(request.expiresAt.toMSecsSinceEpoch(), expiresAt.toMSecsSinceEpoch());
    EXPECT_EQ(m_session.snapshot().pendingConsent, request);

    m_session.respondToConsent(QStringLiteral("in-1"), true);
    ASSERT_TRUE(waitForFrames(1));
    EXPECT_EQ(json(frames()[0]),
        (QJsonObject { { "type", "session_response" }, { "session_id", "in-1" }, { "accept", true } }));
    EXPECT_EQ(m_session.snapshot().activeSessionID, QStringLiteral("in-1"));
    EXPECT_FALSE(m_session.snapshot().pendingConsent);
}

// No one answers here: the session sends the refusal by itself once the 600 ms are over.
TEST_F(RDPSessionTest, anUnansweredRequestIsRefusedAtItsExpiry)
{
    openBroker();
    const QDateTime expiresAt = QDateTime::currentDateTimeUtc().addMSecs(600);
    m_server.sendText(0, consentFrame(QStringLiteral("in-2"), expiresAt));
    ASSERT_TRUE(waitForFrames(1));
    // The refusal must not go out before the expiry it was given.
    EXPECT_GE(QDateTime::currentDateTimeUtc(), expiresAt);
    EXPECT_EQ(json(frames()[0]),
        (QJsonObject { { "type", "session_response" }, { "session_id", "in-2" }, { "accept", false } }));
    ASSERT_TRUE(test::waitUntil([&] { return !m_ended.isEmpty(); }));
    EXPECT_EQ(m_ended, QStringList { "declined" });
    // The request was shown once, and its expiry did not show it again.
    EXPECT_EQ(m_requests.size(), 1);
    // A late accept goes out as a refusal.
    m_session.respondToConsent(QStringLiteral("in-2"), true);
    ASSERT_TRUE(waitForFrames(2));
    // After the expiry the id is no longer pending, so an accept from a dialog still open cannot
    // start a session; the broker is answered with false.
    EXPECT_EQ(json(frames()[1]).value("accept"), false);
    EXPECT_FALSE(m_session.snapshot().activeSessionID);
}

// Policy, the person's setting and a past expiry each refuse a request without showing it. The
// broker still gets an answer, so the caller is not left waiting.
TEST_F(RDPSessionTest, requestsThatCannotBeAcceptedAreRefusedUnseen)
{
    struct Case
    {
        const char* name;
        bool policyBlocks;
        bool allowIncoming;
        int expiresInSeconds;
    };
    const Case cases[] = {
        { "policy blocks", true, true, 30 },
        { "incoming off", false, false, 30 },
        { "already expired", false, true, -1 },
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_gate.desktop = c.policyBlocks;
        openBroker(c.allowIncoming);
        // Each pass opens the control plane anew with that case's setting, so the newest
        // connection is the one to use: 0, 1 and 2 in turn.
        const int connection = m_server.connectionCount() - 1;
        const QString id = QStringLiteral("in-%1").arg(++index);
        m_server.sendText(connection, consentFrame(id, QDateTime::currentDateTimeUtc().addSecs(c.expiresInSeconds)));
        ASSERT_TRUE(test::waitUntil([&] { return !m_server.connection(connection).textFrames.isEmpty(); }));
        EXPECT_EQ(json(m_server.connection(connection).textFrames.first()),
            (QJsonObject { { "type", "session_response" }, { "session_id", id }, { "accept", false } }));
        EXPECT_FALSE(m_session.snapshot().pendingConsent);
    }
    // Checked once for all cases: no request may have been shown in any of them.
    EXPECT_TRUE(m_requests.isEmpty());
}

// The gate is open when the request is shown and closed when it is accepted. The policy is
// therefore asked again at the accept, and the person's yes is sent as a no.
TEST_F(RDPSessionTest, anAcceptRefusedByAPolicyArrivedMeanwhileGoesOutAsARefusal)
{
    openBroker();
    m_server.sendText(0, consentFrame(QStringLiteral("in-1"), QDateTime::currentDateTimeUtc().addSecs(30)));
    ASSERT_TRUE(test::waitUntil([&] { return !m_requests.isEmpty(); }));
    m_gate.desktop = true;
    m_session.respondToConsent(QStringLiteral("in-1"), true);
    // An accept for an id that was never offered is likewise sent as a refusal and starts nothing.
    m_session.respondToConsent(QStringLiteral("unknown"), true);
    ASSERT_TRUE(waitForFrames(2));
    EXPECT_EQ(json(frames()[0]).value("accept"), false);
    EXPECT_EQ(json(frames()[1]).value("accept"), false);
    EXPECT_FALSE(m_session.snapshot().activeSessionID);
    ASSERT_TRUE(test::waitUntil([&] { return m_ended.size() >= 2; }));
    EXPECT_EQ(m_ended, (QStringList { "declined", "declined" }));
}

// Answering "a" must touch neither the pending "b" nor the timer that runs for it.
TEST_F(RDPSessionTest, aRefusalOfAnotherIdKeepsThePendingRequestAndItsExpiry)
{
    openBroker();
    m_server.sendText(0, consentFrame(QStringLiteral("b"), QDateTime::currentDateTimeUtc().addMSecs(800)));
    ASSERT_TRUE(test::waitUntil([&] { return !m_requests.isEmpty(); }));
    m_session.respondToConsent(QStringLiteral("a"), false);
    EXPECT_EQ(m_session.snapshot().pendingConsent->id, "b");
    // The second frame is not caused by a call in this test: it is the refusal of b when its 800
    // ms run out, which proves that the timer survived.
    ASSERT_TRUE(waitForFrames(2));
    EXPECT_EQ(json(frames()[0]).value("session_id"), "a");
    EXPECT_EQ(json(frames()[1]).value("session_id"), "b");
    EXPECT_EQ(json(frames()[1]).value("accept"), false);
}

// The frames have nowhere to go, but the state and the events must not depend on that: dialling
// begins, and endSession stops it and announces the end.
TEST_F(RDPSessionTest, withoutABrokerTheLocalPartsStillRun)
{
    EXPECT_FALSE(m_session.connect(peer(), SessionMode::remoteDesktop));
    EXPECT_TRUE(m_session.snapshot().isDialingOut);
    m_session.endSession();
    ASSERT_TRUE(test::waitUntil([&] { return !m_ended.isEmpty(); }));
    EXPECT_EQ(m_ended, QStringList { "closed_by_viewer" });
    EXPECT_FALSE(m_session.snapshot().isDialingOut);
}

TEST_F(RDPSessionTest, theBrokersPeerListAndSessionStartAreTaken)
{
    openBroker();
    // Created before the frame is sent, so that a quick signal is not missed.
    QSignalSpy peersChanged(&m_session, &RDPSession::peersChanged);
    m_server.sendText(0,
        R"({"type":"peers","peers":[{"device_id":"d1","email":"a@x","company_name":"X","busy":true,"platform":null},)"
        R"({"device_id":"d2","email":"","company_name":"X","busy":false,"platform":"windows"},{"device_id":"bad"}]})");
    ASSERT_TRUE(test::waitForSignals(peersChanged, 1));
    const QList<RDPPeer> peers = m_session.peers();
    // The third entry has only an id and is dropped, while the other two are kept; an empty email
    // does not disqualify d2.
    ASSERT_EQ(peers.size(), 2);
    EXPECT_TRUE(peers[0].busy);
    // A platform of null arrives as absent, not as an empty text.
    EXPECT_FALSE(peers[0].platform);
    EXPECT_EQ(peers[1].platform, QStringLiteral("windows"));

    QSignalSpy ready(&m_session, &RDPSession::outgoingSessionReady);
    // The start frame counts only while a request is out, so connecting comes first.
    EXPECT_TRUE(m_session.connect(peers[1], SessionMode::remoteDesktop));
    m_server.sendText(0, R"({"type":"session_started","session_id":"out-1"})");
    ASSERT_TRUE(test::waitForSignals(ready, 1));
    EXPECT_EQ(m_session.snapshot().activeSessionID, QStringLiteral("out-1"));
}

// A relay is passed on only if its id is that of the running session and none was passed on for it
// before. The flag tells the receiver its side: false where this computer accepted, true where it
// asked.
TEST_F(RDPSessionTest, theRunningSessionsRelayGoesOnceToTheSideThatAskedOrAccepted)
{
    openBroker();
    // The connection names no context object, so the function runs on whichever thread emits the
    // signal.
    std::mutex lock;
    QList<std::pair<QString, bool>> handed;
    QObject::connect(&m_session, &RDPSession::relayReady, [&](const BrokerFrames::SessionRelay& relay, bool asViewer) {
        std::lock_guard guard(lock);
        handed.append({ relay.sessionID, asViewer });
    });
    // Only the id differs between the offers; the other values are fillers.
    const auto relay = [](const char* id) { return BrokerFrames::SessionRelay { id, "relay", 7000, "t", {} }; };

    // Ignored for good, not kept back: the same id is offered again once the session runs.
    m_session.relayOffered(relay("in-1")); // no session yet
    m_session.receiveConsentRequest({ QStringLiteral("in-1"), "device-2", "bo@example.com", "Example",
        QDateTime::currentDateTimeUtc().addSecs(30) });
    m_session.respondToConsent(QStringLiteral("in-1"), true);
    // Offered while in-1 runs, so the wrong id is the sole reason to ignore it.
    m_session.relayOffered(relay("other"));
    m_session.relayOffered(relay("in-1"));
    m_session.relayOffered(relay("in-1")); // taken already
    m_session.endSession();
    EXPECT_TRUE(m_session.connect(peer(), SessionMode::remoteDesktop));
    m_session.outgoingSessionStarted(QStringLiteral("out-1"));
    m_session.relayOffered(relay("in-1")); // the ended session's
    m_session.relayOffered(relay("out-1"));
    m_session.endSession();

    // Blocked after it was agreed: the session ends instead.
    m_session.receiveConsentRequest({ QStringLiteral("in-2"), "device-2", "bo@example.com", "Example",
        QDateTime::currentDateTimeUtc().addSecs(30) });
    m_session.respondToConsent(QStringLiteral("in-2"), true);
    // The policy changes between the accept and the relay, so it has to be asked once more at this
    // point.
    m_gate.desktop = true;
    m_session.relayOffered(relay("in-2"));
    EXPECT_FALSE(m_session.snapshot().activeSessionID);
    // The six are the answer to in-1 and its end, the request and the end of out-1, then the
    // answer to in-2 and its end.
    ASSERT_TRUE(waitForFrames(6));
    EXPECT_EQ(json(frames()[5]), (QJsonObject { { "type", "end_session" }, { "session_id", "in-2" } }));

    std::lock_guard guard(lock);
    // Of the seven offers only two are handed on, one for each session that was allowed to go
    // ahead.
    EXPECT_EQ(handed, (QList<std::pair<QString, bool>> { { "in-1", false }, { "out-1", true } }));
}

// Starting the programs takes time, and the session may end meanwhile. Whoever attached them then
// calls releaseUnlessRunning with the id they were started for, which does nothing while that
// session runs and otherwise lets them go.
TEST_F(RDPSessionTest, piecesStartedForASessionThatEndedMeanwhileAreReleased)
{
    openBroker();
    m_session.receiveConsentRequest({ QStringLiteral("in-1"), "device-2", "bo@example.com", "Example",
        QDateTime::currentDateTimeUtc().addSecs(30) });
    m_session.respondToConsent(QStringLiteral("in-1"), true);
    int running[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, running), 0);
    // Atomic because the release at the end of a session can happen on another thread.
    std::atomic<bool> runningReleased = false;
    m_session.attachRelay(running[0], [&] { runningReleased = true; });
    // The id matches the running session, so both the socket and the callback stay attached.
    m_session.releaseUnlessRunning(QStringLiteral("in-1"));
    EXPECT_FALSE(runningReleased);
    EXPECT_EQ(m_session.snapshot().relaySocket, running[0]);

    m_session.endSession();
    // The id is cleared as soon as endSession returns, whereas the release is only checked after
    // the end event.
    EXPECT_FALSE(m_session.snapshot().activeSessionID);
    ASSERT_TRUE(test::waitUntil([&] { return !m_ended.isEmpty(); }));
    EXPECT_TRUE(runningReleased);
    // Attached by a start that finished after the end.
    int late[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, late), 0);
    bool lateReleased = false;
    m_session.attachRelay(late[0], [&] { lateReleased = true; });
    // Here the release is finished when the call returns, so the checks below need no wait.
    m_session.releaseUnlessRunning(QStringLiteral("in-1"));
    EXPECT_TRUE(lateReleased);
    EXPECT_EQ(m_session.snapshot().relaySocket, -1);
    char byte;
    EXPECT_EQ(::read(late[1], &byte, 1), 0); // the relay end was closed
    // Gives a second end event the chance to arrive before the list is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_ended, QStringList { "closed_by_viewer" }); // no second end
    ::close(running[1]);
    ::close(late[1]);
}
} // namespace
