#include "ZarvoClient/Backend/Management/InboundDispatcher.h"
#include "ManagementServer.h"
#include "RecordingNotifier.h"
#include "TestSupport.h"
#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/Backend/Management/EnrollmentClient.h"
#include "ZarvoClient/Backend/Management/FrameRouter.h"
#include "ZarvoClient/Backend/Management/ServerSocket.h"
#include "ZarvoClient/Backend/Wiring/ManagementNeighbours.h"
#include "ZarvoClient/Backend/Wiring/PolicyFrames.h"
#include "ZarvoClient/Core/AppConstants.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/Crypto/LibOQS.h"
#include "ZarvoClient/Security/Policy/CompanyPolicy.h"
#include "ZarvoClient/Security/Policy/PolicyStateReport.h"
#include "ZarvoClient/Security/Protection/ThreatTally.h"
#include "ZarvoFoundation/Clock.h"
#include "ZarvoFoundation/Files.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>

namespace zarvo {
namespace {

using namespace std::chrono_literals;
using test::ManagementServer;

const QString apiKey = QStringLiteral("k3yForTestsOnly0123456789");
const QString email = QStringLiteral("user@example.com");
const QString secondEmail = QStringLiteral("second@example.com");

QStringList logLines(const QString& logFile, const QString& part)
{
    Log::waitForPendingWrites();
    QStringList texts;
    for (const QString& line : QString::fromUtf8(test::fileContents(logFile)).split(u'\n')) {
        const QString text = line.section(QStringLiteral(" - "), 1);
        if (text.contains(part))
            texts << text;
    }
    return texts;
}

qsizetype notifications(const RecordingNotifier& notifier, const QString& message)
{
    const QList<NotificationRecord> records = notifier.all();
    return std::ranges::count_if(records, [&](const NotificationRecord& record) { return record.message == message; });
}

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Stops when told to; records what the profile held when the stop came.
class RecordingTunnel final : public TunnelTeardown
{
public:
    bool tunnelRunning() override { return running; }
    bool stopAndWait() override
    {
        std::unique_lock guard(lock);
        ++stopRequests;
        released.wait(guard, [this] { return !held; });
        if (!profilePath.isEmpty())
            profileAtStop = test::fileContents(profilePath);
        if (stops)
            running = false;
        return stops;
    }
    int requests()
    {
        std::lock_guard guard(lock);
        return stopRequests;
    }
    // Stops wait until release().
    void hold()
    {
        std::lock_guard guard(lock);
        held = true;
    }
    void release()
    {
        {
            std::lock_guard guard(lock);
            held = false;
        }
        released.notify_all();
    }

    std::atomic<bool> running = false;
    std::atomic<bool> stops = true;
    std::mutex lock;
    std::condition_variable released;
    bool held = false;
    int stopRequests = 0;
    QString profilePath;
    QByteArray profileAtStop;
};

class RecordingProtection final : public ProtectionReports
{
public:
    bool monitorRunning() override { return true; }
    std::optional<ProtectionStats> storedStatistics() override { return stored; }
    OrderedJson statisticsReport(const ProtectionStats& stats) override
    {
        if (tallied)
            return ThreatTally::report(DetectionStats { stats.total, stats.since, stats.categories });
        return OrderedJson::object({ { QStringLiteral("type"), "stats_report" },
            { QStringLiteral("total"), stats.total }, { QStringLiteral("since"), stats.since } });
    }
    std::optional<ProtectionStats> stored;
    std::atomic<bool> tallied = false;
};

class RecordingAgent final : public AgentEnrollment
{
public:
    void applyEnrollment(const QString& key, const QString& manager) override
    {
        std::lock_guard guard(lock);
        calls << key + u' ' + manager;
    }
    QStringList recorded()
    {
        std::lock_guard guard(lock);
        return calls;
    }
    std::mutex lock;
    QStringList calls;
};

class RecordingAssistant final : public AssistantFrames
{
public:
    void applyPolicy(const QJsonObject& frame, const QString& company, const QString& address) override
    {
        std::lock_guard guard(lock);
        policies << frame.value(QStringLiteral("n")).toString() + u' ' + company + u' ' + address;
    }
    void handleToolCall(const QJsonObject& frame, Reply reply) override
    {
        reply(OrderedJson::object({ { QStringLiteral("type"), "ossia_tool_result" },
            { QStringLiteral("request_id"), frame.value(QStringLiteral("request_id")).toString() } }));
    }
    QStringList recorded()
    {
        std::lock_guard guard(lock);
        return policies;
    }
    std::mutex lock;
    QStringList policies;
};

class InboundDispatcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_server.startError(), QString());
        ASSERT_TRUE(LibOQS::shared().isLoaded());
        Preferences::setValue(QStringLiteral("zarvo.development.trustedCAFile"), m_server.caCertificatePath());
        Preferences::setValue(QStringLiteral("management.preregistrationApiKey"), apiKey);
        m_policy.followAccounts(Accounts::changes());
        PolicyFrames::registerHandlers(m_router, m_socket, m_policy, m_stateReport);
        m_subscription = EventBus::shared().subscribe([this](const AppEvent& event) { m_events.append(event); });
    }

    void TearDown() override
    {
        // A failed test must not leave the dispatcher waiting on a stop forever.
        m_tunnel.release();
        Clock::setForTesting({});
    }

    // Enrols and waits until the socket's own first frames (handshake, state, host report) have arrived.
    void enrollAndConnect(const QString& address = email, const char* deviceID = "device-1")
    {
        m_server.setEnrollmentReply({ 200, QByteArray(R"({"device_id":")") + deviceID + "\"}" });
        const int index = m_server.connectionCount();
        ASSERT_TRUE(m_enrollment.enroll(address, QStringLiteral("token-1"), m_server.companyName()).has_value());
        ASSERT_TRUE(test::waitUntil(
            [&] { return m_server.connectionCount() > index && m_server.connection(index).textFrames.size() >= 3; }));
        m_connection = index;
    }

    QList<QByteArray> sent() const { return m_server.connection(m_connection).textFrames; }

    // Sends the frame, then a query whose answer marks the end of what the frame got in reply.
    QList<QByteArray> repliesTo(const QByteArray& frame)
    {
        const qsizetype before = sent().size();
        const QByteArray query = R"({"type":"maldb_query"})";
        m_server.sendText(m_connection, frame);
        m_server.sendText(m_connection, query);
        const QByteArray marker = R"({"type":"edr_maldb_state","platform":"macos","ok":false,"error":"not_supported"})";
        // The query itself is answered with a marker as well, and both answers must be in before the next frame
        // goes, or the late one would end that frame's replies early.
        const qsizetype markers = frame == query ? 2 : 1;
        EXPECT_TRUE(test::waitUntil([&] { return sent().mid(before).count(marker) >= markers; }));
        QList<QByteArray> replies = sent().mid(before);
        replies.resize(replies.lastIndexOf(marker));
        return replies;
    }

    // Handled frames are done once a later query is answered.
    void deliver(const QByteArray& frame) { repliesTo(frame); }

    // Returns once every event published so far has been recorded: a marker published now arrives after them.
    void waitForPublishedEvents()
    {
        const qsizetype before = events<AppEvents::authStarted>().size();
        EventBus::shared().publish(AppEvents::authStarted {});
        ASSERT_TRUE(test::waitUntil([&] { return events<AppEvents::authStarted>().size() > before; }));
    }

    template <typename Event> QList<Event> events()
    {
        QList<Event> found;
        for (const AppEvent& event : m_events)
            if (const auto* e = std::get_if<Event>(&event))
                found << *e;
        return found;
    }

    QString profilePath() const { return Accounts::ovpnURL(*Accounts::active()); }
    QString imagePath() const { return Accounts::totpQRURL(*Accounts::active()); }

    ManagementServer m_server;
    FrameRouter m_router;
    RecordingNotifier m_notifier;
    CompanyPolicy m_policy { m_notifier };
    PolicyStateReport m_stateReport { m_policy };
    RecordingTunnel m_tunnel;
    ProfileGatewaySections m_gateways;
    RecordingProtection m_protection;
    RecordingAgent m_agent;
    RecordingAssistant m_assistant;
    ServerSocket m_socket { m_router, [this] { return m_stateReport.frame(); } };
    EnrollmentClient m_enrollment { m_socket };
    InboundDispatcher m_dispatcher { m_socket, m_router, { m_tunnel, m_gateways, m_protection, m_agent, m_assistant },
        m_notifier };
    EventBus::Subscription m_subscription;
    QList<AppEvent> m_events;
    int m_connection = 0;
};

TEST_F(InboundDispatcherTest, everyAnsweredType_getsItsExactReply_wrongCaseAndNumbersGetNone)
{
    Clock::setForTesting([] { return QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC); });
    enrollAndConnect();
    const QByteArray state = R"({"type":"company_policy_state","platform":"macos","managed":false,"version":null,)"
                             R"("rules":[],"allowlistCount":0,"blockingActive":false,"kernelActive":false,)"
                             R"("reactiveContainment":false,"agent_version":")"
        + AppConstants::appVersion().toUtf8() + "\"}";
    const QString key = QString::fromLatin1(QByteArray(CompanyPolicy::publicKeyBytes, '\x07').toBase64());
    const struct
    {
        const char* name;
        QByteArray frame;
        QList<QByteArray> replies;
    } cases[] = {
        { "endpoint policy refused", R"({"type":"edr_policy","rules":[]})",
            { R"({"type":"edr_policy_ack","platform":"macos","ok":false,"error":"not_supported",)"
              R"("detail":"macOS endpoint runs detection-only protection; no policy engine to apply to."})" } },
        { "malware database update", R"({"type":"maldb_update"})",
            { R"({"type":"edr_maldb_ack","platform":"macos","ok":false,"error":"not_supported"})" } },
        { "malware database query", R"({"type":"maldb_query"})",
            { R"({"type":"edr_maldb_state","platform":"macos","ok":false,"error":"not_supported"})" } },
        { "policy state query", R"({"type":"edr_policy_query"})",
            { R"({"type":"edr_policy_state","platform":"macos","blockingActive":false,"detectionActive":true})" } },
        { "statistics with nothing stored", R"({"type":"stats_query"})",
            { R"({"type":"stats_report","total":0,"since":"2023-11-14T22:13:20Z"})" } },
        { "policy without a document", R"({"type":"company_policy","signature":"c2ln"})",
            { R"({"type":"company_policy_ack","platform":"macos","ok":false,"version":0,"error":"bad_encoding"})",
                state } },
        { "clear with no key pinned", R"({"type":"edr_policy_clear"})",
            { R"({"type":"edr_policy_ack","platform":"macos","ok":true})", state } },
        { "key that does not decode", R"({"type":"company_policy_pubkey","public_key_b64":"***"})",
            { R"({"type":"company_policy_pubkey_ack","platform":"macos","ok":false,"detail":"bad_encoding"})" } },
        { "new key", R"({"type":"company_policy_pubkey","public_key_b64":")" + key.toLatin1() + "\"}",
            { R"({"type":"company_policy_pubkey_ack","platform":"macos","ok":true,"detail":"pinned"})" } },
        { "same key again", R"({"type":"company_policy_pubkey","public_key_b64":")" + key.toLatin1() + "\"}",
            { R"({"type":"company_policy_pubkey_ack","platform":"macos","ok":true,"detail":"matched"})" } },
        { "clear without the pinned key's signature", R"({"type":"edr_policy_clear"})",
            { R"({"type":"edr_policy_ack","platform":"macos","ok":false,"error":"sig_required"})", state } },
        { "wrongly cased type", R"({"type":"Edr_Policy"})", {} },
        { "type that is a number", R"({"type":7})", {} },
        { "no type", R"({"rules":[]})", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(repliesTo(c.frame), c.replies);
    }
    EXPECT_EQ(logLines(AppPaths::clientLogFile(), QStringLiteral("ws frame type=Edr_Policy")),
        QStringList { QStringLiteral("ws frame type=Edr_Policy keys=type") });
    EXPECT_EQ(logLines(AppPaths::clientLogFile(), QStringLiteral("ws frame type=- ")),
        (QStringList { QStringLiteral("ws frame type=- keys=type"), QStringLiteral("ws frame type=- keys=rules") }));
}

TEST_F(InboundDispatcherTest, policyKeyRotation_needsThePinnedKeysSignature_andNoOlderDocumentComesBack)
{
    enrollAndConnect();
    LibOQS& oqs = LibOQS::shared();
    const auto first = oqs.sigGenerateKeypair();
    const auto second = oqs.sigGenerateKeypair();
    ASSERT_TRUE(first && second);
    const auto b64 = [](const QByteArray& bytes) { return bytes.toBase64(); };
    const auto keyFrame = [&](const QByteArray& key, const QByteArray& signature) {
        QByteArray frame = R"({"type":"company_policy_pubkey","public_key_b64":")" + b64(key) + '"';
        if (!signature.isEmpty())
            frame += R"(,"signature":")" + b64(signature) + '"';
        return frame + '}';
    };
    const auto document = [](int version) {
        return R"({"version":)" + QByteArray::number(version) + R"(,"rules":{"remote-desktop-blocking":"enforced"}})";
    };
    const auto policyFrame = [&](int version, const QByteArray& secretKey) {
        return R"({"type":"company_policy","policy":")" + b64(document(version)) + R"(","signature":")"
            + b64(*oqs.sign(document(version), secretKey)) + "\"}";
    };
    const auto clearFrame = [&](int version, const QByteArray& secretKey) {
        return R"({"type":"edr_policy_clear","signature":")"
            + b64(*oqs.sign("clear:" + QByteArray::number(version), secretKey)) + "\"}";
    };
    const auto keyAck = [](bool ok, const char* detail) {
        return R"({"type":"company_policy_pubkey_ack","platform":"macos","ok":)" + QByteArray(ok ? "true" : "false")
            + R"(,"detail":")" + detail + "\"}";
    };
    const auto policyAck = [](bool ok, int version, const char* error = nullptr) {
        QByteArray ack = R"({"type":"company_policy_ack","platform":"macos","ok":)" + QByteArray(ok ? "true" : "false")
            + R"(,"version":)" + QByteArray::number(version);
        return ack + (error ? R"(,"error":")" + QByteArray(error) + "\"}" : QByteArray("}"));
    };
    const auto firstReply = [&](const QByteArray& frame) { return repliesTo(frame).value(0); };

    ASSERT_EQ(firstReply(keyFrame(first->publicKey, {})), keyAck(true, "pinned"));
    ASSERT_EQ(firstReply(policyFrame(2, first->secretKey)), policyAck(true, 2));

    // Whoever can speak on the channel cannot swap the key: unsigned, or signed by anything but the pinned key.
    EXPECT_EQ(firstReply(keyFrame(second->publicKey, {})), keyAck(false, "key_mismatch"));
    EXPECT_EQ(firstReply(keyFrame(second->publicKey, *oqs.sign("pubkey:" + second->publicKey, second->secretKey))),
        keyAck(false, "key_mismatch"));
    EXPECT_EQ(firstReply(policyFrame(3, second->secretKey)), policyAck(false, 2, "sig_invalid"));
    EXPECT_TRUE(m_policy.blocksRemoteDesktop());

    // An older document signed by the pinned key is a replay.
    EXPECT_EQ(firstReply(policyFrame(1, first->secretKey)), policyAck(false, 2, "stale_version"));
    EXPECT_EQ(firstReply(policyFrame(2, first->secretKey)), policyAck(false, 2, "stale_version"));

    // After a clear, still no replay.
    ASSERT_EQ(firstReply(clearFrame(2, first->secretKey)),
        QByteArray(R"({"type":"edr_policy_ack","platform":"macos","ok":true})"));
    EXPECT_EQ(firstReply(policyFrame(2, first->secretKey)), policyAck(false, 0, "stale_version"));

    // The organisation hands over to its new key; the old documents stay stale under it.
    EXPECT_EQ(firstReply(keyFrame(second->publicKey, *oqs.sign("pubkey:" + second->publicKey, first->secretKey))),
        keyAck(true, "pinned"));
    EXPECT_EQ(firstReply(policyFrame(1, second->secretKey)), policyAck(false, 0, "stale_version"));
    EXPECT_EQ(firstReply(policyFrame(3, first->secretKey)), policyAck(false, 0, "sig_invalid"));
    EXPECT_EQ(firstReply(policyFrame(3, second->secretKey)), policyAck(true, 3));
    EXPECT_TRUE(m_policy.blocksRemoteDesktop());
}

TEST_F(InboundDispatcherTest, framesThatAreNotObjects_areDroppedWithoutALogLine)
{
    enrollAndConnect();
    for (const QByteArray& frame : { QByteArray("[1,2]"), QByteArray("null"), QByteArray("not json at all") })
        deliver(frame);
    EXPECT_EQ(logLines(AppPaths::clientLogFile(), QStringLiteral("ws frame type=")),
        QStringList(3, QStringLiteral("ws frame type=maldb_query keys=type")));
}

TEST_F(InboundDispatcherTest, revocationAndRestore_eachNotifyOnce_andRevocationStopsTheVPNAndEndsTheFrame)
{
    enrollAndConnect();
    const QString revokedText = QStringLiteral("VPN access revoked by TAVEX");
    const QString restoredText = QStringLiteral("VPN access restored by TAVEX");

    deliver(R"({"revoked":true,"cert_updated":true,"type":"new_cert","ovpn":"client\n"})");
    ASSERT_TRUE(test::waitUntil([&] { return m_tunnel.requests() == 1; }));
    EXPECT_EQ(Accounts::active()->revoked, true);
    EXPECT_EQ(notifications(m_notifier, revokedText), 1);

    deliver(R"({"revoked":true})");
    ASSERT_TRUE(test::waitUntil([&] { return m_tunnel.requests() == 2; }));
    EXPECT_EQ(notifications(m_notifier, revokedText), 1);
    // Anything the first frame had queued would have run before the second stop.
    EXPECT_FALSE(QFileInfo::exists(profilePath()));

    // A new socket address for the account leaves the server's word alone.
    const AccountRecord account = *Accounts::active();
    ASSERT_TRUE(
        Accounts::save(account.email, account.companyName, account.deviceID, account.wsURL + u'/', std::nullopt));
    EXPECT_EQ(Accounts::active()->revoked, true);

    deliver(R"({"revoked":false,"type":"page_refresh"})");
    deliver(R"({"revoked":false})");
    EXPECT_EQ(Accounts::active()->revoked, false);
    EXPECT_EQ(notifications(m_notifier, restoredText), 1);
    EXPECT_EQ(notifications(m_notifier, revokedText), 1);
    EXPECT_EQ(m_tunnel.requests(), 2);
    ASSERT_TRUE(test::waitUntil([&] { return events<AppEvents::refreshAppVariables>().size() >= 4; }));
    ASSERT_TRUE(test::waitUntil([&] { return events<AppEvents::pageRefresh>().size() == 1; }));
}

TEST_F(InboundDispatcherTest, removal_stopsTheVPNRemovesTheAccountAndBringsTheChannelBackForTheNextAccount)
{
    enrollAndConnect(email, "device-1");
    enrollAndConnect(secondEmail, "device-2");
    const int removedConnection = m_connection;
    deliver(R"({"totp_qr_png_b64":"iVBORw0KGgo="})");
    const QString image = imagePath();
    ASSERT_TRUE(QFileInfo::exists(image));

    m_server.sendText(m_connection, R"({"profile_exists":false,"type":"page_refresh"})");
    ASSERT_TRUE(test::waitUntil([&] { return m_server.connectionCount() == removedConnection + 2; }));
    EXPECT_FALSE(m_server.connection(removedConnection).open);
    EXPECT_EQ(m_server.connection(removedConnection + 1).deviceID, "device-1");
    EXPECT_EQ(m_tunnel.requests(), 1);
    EXPECT_FALSE(Accounts::find(secondEmail, m_server.host()).has_value());
    EXPECT_EQ(Accounts::active()->email, email);
    EXPECT_FALSE(QFileInfo::exists(image));
    EXPECT_EQ(notifications(m_notifier, QStringLiteral("Previous account removed by TAVEX")), 1);
    ASSERT_TRUE(test::waitUntil([&] { return events<AppEvents::accountRemovedByServer>().size() == 1; }));
    EXPECT_EQ(events<AppEvents::accountRemovedByServer>()[0].email, secondEmail);
    EXPECT_TRUE(events<AppEvents::pageRefresh>().isEmpty());
    EXPECT_EQ(logLines(AppPaths::clientLogFile(), QStringLiteral("no longer exists")).size(), 1);
}

TEST_F(InboundDispatcherTest, removal_withoutAMatchingAccountOrAStoppedVPN_removesNothingAndStillReconnects)
{
    enrollAndConnect(email, "device-1");
    enrollAndConnect(secondEmail, "device-2");
    const struct
    {
        const char* name;
        bool vpnStops;
        const char* reconnectsTo;
        QString notification;
    } cases[] = {
        { "VPN does not stop", false, "device-2",
            QStringLiteral("TAVEX removed this account, but its VPN is still disconnecting. Use Force Disconnect and "
                           "reopen Profiles.") },
        // Removed behind the socket's back: the store has nothing left to remove.
        { "account already gone", true, "device-1", QString() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_tunnel.stops = c.vpnStops;
        if (c.vpnStops) {
            ASSERT_TRUE(Accounts::remove(secondEmail, m_server.host()));
        }
        const int before = m_server.connectionCount();
        m_server.sendText(m_connection, R"({"profile_exists":false})");
        ASSERT_TRUE(test::waitUntil([&] { return m_server.connectionCount() == before + 1; }));
        m_connection = before;
        EXPECT_EQ(m_server.connection(m_connection).deviceID, c.reconnectsTo);
        if (!c.notification.isEmpty()) {
            EXPECT_EQ(notifications(m_notifier, c.notification), 1);
        }
    }
    EXPECT_EQ(notifications(m_notifier, QStringLiteral("Previous account removed by TAVEX")), 0);
    waitForPublishedEvents();
    EXPECT_TRUE(events<AppEvents::accountRemovedByServer>().isEmpty());
}

TEST_F(InboundDispatcherTest, removal_reportedAgainWhileOneRuns_isDropped)
{
    enrollAndConnect();
    m_tunnel.hold();
    m_server.sendText(m_connection, R"({"profile_exists":false})");
    ASSERT_TRUE(test::waitUntil([&] { return m_tunnel.requests() == 1; }));
    // The channel opened again meanwhile (by another way) hears the same word.
    m_socket.connectActiveAccount();
    ASSERT_TRUE(test::waitUntil([&] { return m_server.connectionCount() == 2; }));
    m_connection = 1;
    ASSERT_TRUE(test::waitUntil([&] { return m_server.connection(1).textFrames.size() >= 3; }));
    deliver(R"({"profile_exists":false})");
    m_tunnel.release();

    ASSERT_TRUE(test::waitUntil(
        [&] { return notifications(m_notifier, QStringLiteral("Previous account removed by TAVEX")) == 1; }));
    EXPECT_EQ(m_tunnel.requests(), 1);
    EXPECT_EQ(logLines(AppPaths::clientLogFile(), QStringLiteral("no longer exists")).size(), 1);
    EXPECT_FALSE(Accounts::active().has_value());
}

TEST_F(InboundDispatcherTest, twoFactorImage_isWrittenOnceOwnerOnly_andBrokenBase64IsIgnored)
{
    enrollAndConnect();
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(300, 'p');
    const QByteArray base64 = png.toBase64();
    deliver(R"({"totp_qr_png_b64":")" + base64 + "\"}");
    deliver(R"({"totp_qr_png_b64":")" + base64 + "\"}");
    deliver(R"({"totp_qr_png_b64":")" + base64.left(40) + "\\n" + base64.mid(40) + "\"}");
    deliver(R"({"totp_qr_png_b64":"iVBORw0KGgo"})");

    EXPECT_EQ(test::fileContents(imagePath()), png);
    EXPECT_EQ(test::fileMode(imagePath()), 0600u);
    EXPECT_EQ(logLines(AppPaths::clientLogFile(), QStringLiteral("two-factor enrolment QR")).size(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return !events<AppEvents::totpQR>().isEmpty(); }));
    waitForPublishedEvents();
    ASSERT_EQ(events<AppEvents::totpQR>().size(), 1);
    EXPECT_EQ(events<AppEvents::totpQR>()[0].base64, QString::fromLatin1(base64));
}

TEST_F(InboundDispatcherTest, certificatePush_withNoTunnel_writesTheProfileAndGatewaysAndAnnouncesOnce)
{
    enrollAndConnect();
    // "é" precomposed; the repeat carries it decomposed, which is the same text.
    const QString profile = QStringLiteral("client\nremote vpn.example.com 1194\n# caf\u00e9\n");
    const QString decomposed = QStringLiteral("client\nremote vpn.example.com 1194\n# cafe\u0301\n");
    const QByteArray push
        = json({ { QStringLiteral("type"), QStringLiteral("new_cert") }, { QStringLiteral("ovpn"), profile },
            { QStringLiteral("gateways"), QJsonArray { QStringLiteral("g-1"), QStringLiteral("g-2") } } });
    deliver(push);
    const QString announced = QStringLiteral("A new certificate is available.");
    ASSERT_TRUE(test::waitUntil([&] { return notifications(m_notifier, announced) == 1; }));
    EXPECT_EQ(test::fileContents(profilePath()), profile.toUtf8());
    EXPECT_EQ(test::fileMode(profilePath()), 0600u);
    EXPECT_EQ(Accounts::active()->gateways, (QStringList { QStringLiteral("g-1"), QStringLiteral("g-2") }));
    EXPECT_EQ(m_tunnel.requests(), 0);
    ASSERT_TRUE(test::waitUntil([&] { return events<AppEvents::newCertificate>().size() == 1; }));
    EXPECT_EQ(events<AppEvents::newCertificate>()[0].profile, QStringLiteral("device-1.ovpn"));

    const qsizetype refreshes = events<AppEvents::refreshAppVariables>().size();
    deliver(json({ { QStringLiteral("cert_updated"), true }, { QStringLiteral("ovpn"), decomposed } }));
    ASSERT_TRUE(test::waitUntil([&] { return events<AppEvents::refreshAppVariables>().size() > refreshes; }));
    EXPECT_EQ(notifications(m_notifier, announced), 1);
    EXPECT_EQ(test::fileContents(profilePath()), profile.toUtf8());
    EXPECT_EQ(events<AppEvents::newCertificate>().size(), 1);
}

TEST_F(InboundDispatcherTest, certificatePush_withARunningTunnel_writesOnlyAfterItStopped)
{
    enrollAndConnect();
    const QString old = QStringLiteral("client\n# old\n");
    ASSERT_TRUE(Files::writeText(old, profilePath()));
    m_tunnel.profilePath = profilePath();
    m_tunnel.running = true;
    m_tunnel.stops = false;
    deliver(json({ { QStringLiteral("type"), QStringLiteral("new_cert") },
        { QStringLiteral("ovpn"), QStringLiteral("client\n# new\n") } }));
    const QString waiting
        = QStringLiteral("A VPN configuration update is waiting for the current tunnel to disconnect.");
    ASSERT_TRUE(test::waitUntil([&] { return notifications(m_notifier, waiting) == 1; }));
    EXPECT_EQ(test::fileContents(profilePath()), old.toUtf8());

    m_tunnel.stops = true;
    deliver(json({ { QStringLiteral("type"), QStringLiteral("new_cert") },
        { QStringLiteral("ovpn"), QStringLiteral("client\n# new\n") } }));
    ASSERT_TRUE(test::waitUntil(
        [&] { return notifications(m_notifier, QStringLiteral("A new certificate is available.")) == 1; }));
    EXPECT_EQ(m_tunnel.requests(), 2);
    EXPECT_EQ(m_tunnel.profileAtStop, old.toUtf8());
    EXPECT_EQ(test::fileContents(profilePath()), "client\n# new\n");
    EXPECT_EQ(notifications(m_notifier, waiting), 1);
}

TEST_F(InboundDispatcherTest, certificatePush_overtakenWhileTheTunnelStops_writesOnlyTheNewerProfile)
{
    enrollAndConnect();
    m_tunnel.running = true;
    m_tunnel.hold();
    deliver(R"({"type":"new_cert","ovpn":"client\n# first\n"})");
    ASSERT_TRUE(test::waitUntil([&] { return m_tunnel.requests() == 1; }));
    deliver(R"({"type":"new_cert","ovpn":"client\n# second\n"})");
    m_tunnel.release();

    const QString announced = QStringLiteral("A new certificate is available.");
    ASSERT_TRUE(test::waitUntil([&] { return notifications(m_notifier, announced) == 1; }));
    EXPECT_EQ(test::fileContents(profilePath()), "client\n# second\n");
    // The second found the tunnel already down.
    EXPECT_EQ(m_tunnel.requests(), 1);
    deliver(R"({"type":"page_refresh"})");
    EXPECT_EQ(notifications(m_notifier, announced), 1);
}

TEST_F(InboundDispatcherTest, certificatePush_whoseAccountTheSocketNoLongerServes_writesNothing)
{
    enrollAndConnect();
    const QString firstProfile = profilePath();
    m_tunnel.running = true;
    m_tunnel.hold();
    deliver(R"({"type":"new_cert","ovpn":"client\n"})");
    ASSERT_TRUE(test::waitUntil([&] { return m_tunnel.requests() == 1; }));
    enrollAndConnect(secondEmail, "device-2");
    m_tunnel.release();

    // Queued behind the first: once it is announced, the first has ended.
    deliver(R"({"type":"new_cert","ovpn":"client\n# second account\n"})");
    ASSERT_TRUE(test::waitUntil(
        [&] { return notifications(m_notifier, QStringLiteral("A new certificate is available.")) == 1; }));
    EXPECT_FALSE(QFileInfo::exists(firstProfile));
    EXPECT_EQ(test::fileContents(profilePath()), "client\n# second account\n");
    EXPECT_EQ(m_tunnel.requests(), 1);
}

TEST_F(InboundDispatcherTest, certificatePush_withNoActiveGateway_promotesTheFirstAndStoresTheSectionNames)
{
    enrollAndConnect();
    const QString profile = QStringLiteral("client\n"
                                           "# === GATEWAY: eu-1 [INACTIVE] ===\n"
                                           "# remote eu.example.com 1194\n"
                                           "# === GATEWAY: us-2 [INACTIVE] ===\n"
                                           "# remote us.example.com 1194\n");
    deliver(json({ { QStringLiteral("cert_updated"), true }, { QStringLiteral("ovpn"), profile },
        { QStringLiteral("gateways"), QJsonArray { QStringLiteral("ignored") } } }));
    ASSERT_TRUE(test::waitUntil(
        [&] { return notifications(m_notifier, QStringLiteral("A new certificate is available.")) == 1; }));
    EXPECT_EQ(
        notifications(m_notifier, QStringLiteral("Your previous gateway is no longer offered. Switched to eu-1.")), 1);
    EXPECT_EQ(Accounts::active()->gateways, (QStringList { QStringLiteral("eu-1"), QStringLiteral("us-2") }));
    EXPECT_TRUE(test::fileContents(profilePath()).contains("\nremote eu.example.com 1194\n"));
}

TEST_F(InboundDispatcherTest, certificatePush_thatCannotBeWritten_isReportedAsAnError)
{
    enrollAndConnect();
    const QString failed = QStringLiteral("The new VPN certificate could not be saved.");
    {
        // Larger than any file may grow while the limit holds; the logs and notifications stay far below it.
        const test::FilesCannotGrow limit(64 * 1024);
        deliver(json({ { QStringLiteral("type"), QStringLiteral("new_cert") },
            { QStringLiteral("ovpn"), QString(256 * 1024, u'x') } }));
        test::waitUntil([&] { return notifications(m_notifier, failed) == 1; });
    }
    EXPECT_EQ(notifications(m_notifier, failed), 1);
    EXPECT_EQ(notifications(m_notifier, QStringLiteral("A new certificate is available.")), 0);
    EXPECT_FALSE(QFileInfo::exists(profilePath()));
}

TEST_F(InboundDispatcherTest, emptyProfilePush_clearsTheProfileWithoutAnnouncingIt)
{
    enrollAndConnect();
    ASSERT_TRUE(Files::writeText(QStringLiteral("client\n"), profilePath()));
    deliver(R"({"type":"new_cert","ovpn":""})");
    ASSERT_TRUE(test::waitUntil([&] {
        return !logLines(AppPaths::clientLogFile(), QStringLiteral("Certificate push with no configuration")).isEmpty();
    }));
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(profilePath()).size() == 0; }));
    waitForPublishedEvents();
    EXPECT_EQ(notifications(m_notifier, QStringLiteral("A new certificate is available.")), 0);
    EXPECT_TRUE(events<AppEvents::newCertificate>().isEmpty());
}

TEST_F(InboundDispatcherTest, gatewayNames_areStoredOnlyWhenEachIsASafeName_alongsideTheAgentKeys)
{
    enrollAndConnect();
    deliver(R"({"edr_keys":"KEY-1","type":"gateways","gateways":["eu-1","us-2"]})");
    deliver(R"({"edr_keys":"KEY-2","manager_address":"agents.example.com","type":"gateways","gateways":["../up"]})");
    deliver(R"({"edr_keys":"","type":"gateways","gateways":["eu-1",3]})");
    EXPECT_EQ(Accounts::active()->gateways, (QStringList { QStringLiteral("eu-1"), QStringLiteral("us-2") }));
    EXPECT_EQ(logLines(AppPaths::errorLogFile(), QStringLiteral("Refused the server's gateway list")).size(), 1);
    EXPECT_EQ(m_agent.recorded(),
        (QStringList { QStringLiteral("KEY-1 127.0.0.1"), QStringLiteral("KEY-2 agents.example.com") }));
}

TEST_F(InboundDispatcherTest, assistantFrames_reachTheAssistant_andItsRepliesGoOutOnTheSocket)
{
    enrollAndConnect();
    deliver(R"({"type":"ossia_policy","n":"p1"})");
    EXPECT_EQ(m_assistant.recorded(), QStringList { QStringLiteral("p1 ") + m_server.host() + u' ' + email });
    EXPECT_EQ(repliesTo(R"({"type":"ossia_tool_call","request_id":"r-7"})"),
        QList<QByteArray> { R"({"type":"ossia_tool_result","request_id":"r-7"})" });
}

TEST_F(InboundDispatcherTest, lockdownNotice_logsAndRaisesTheMessageOrTheStandardText)
{
    enrollAndConnect();
    deliver(R"({"type":"reactive_lockdown_notice"})");
    deliver(R"({"type":"reactive_lockdown_notice","message":"Device isolated"})");
    EXPECT_EQ(logLines(AppPaths::clientLogFile(), QStringLiteral("REACTIVE LOCKDOWN")),
        (QStringList { QStringLiteral("REACTIVE LOCKDOWN pending: Company policy revoked this device's access."),
            QStringLiteral("REACTIVE LOCKDOWN pending: Device isolated") }));
    EXPECT_EQ(notifications(m_notifier, QStringLiteral("Company policy revoked this device's access.")), 1);
    EXPECT_EQ(notifications(m_notifier, QStringLiteral("Device isolated")), 1);
}

TEST_F(InboundDispatcherTest, statisticsQuery_isAnsweredWithTheThreatTally)
{
    m_protection.tallied = true;
    m_protection.stored = ProtectionStats { 4, QStringLiteral("2026-01-02T03:04:05Z"),
        { { QStringLiteral("test-markers"), 1 }, { QStringLiteral("chain"), 3 } } };
    enrollAndConnect();

    EXPECT_EQ(repliesTo(R"({"type":"stats_query"})"),
        QList<QByteArray> {
            R"({"type":"stats_report","platform":"macos","ok":true,"total":4,"since":"2026-01-02T03:04:05Z",)"
            R"("categories":[{"id":"ransomware","label":"Ransomware behaviour","count":0},)"
            R"({"id":"password-theft","label":"Password-stealing tools","count":0},)"
            R"({"id":"bad-files","label":"Malicious or disguised files","count":1},)"
            R"({"id":"startup-hijack","label":"Startup and login item changes","count":0},)"
            R"({"id":"suspicious-launch","label":"Suspicious process launches","count":3},)"
            R"({"id":"odd-location","label":"Unsigned programs from download folders","count":0}]})" });
}

} // namespace
} // namespace zarvo
