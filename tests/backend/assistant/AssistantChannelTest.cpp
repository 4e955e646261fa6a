/*
 * Exercises the assistant over a real connection to a test server in the same process. Enrolling
 * comes first, as it brings up the connection the rest of each test uses. Frames from the server
 * then pass through the router and the dispatcher to the assistant's handler, which updates the
 * policy or runs a capability, and replies go back on the same socket. The tests observe the
 * result from the server's side, in the text frames and requests it received, and in the policy's
 * stored record.
 */
#include "ManagementServer.h"
#include "QtPrinters.h"
#include "RecordingNotifier.h"
#include "TestSupport.h"
#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/Backend/Assistant/AssistantFrameHandler.h"
#include "ZarvoClient/Backend/Assistant/OssiaCapabilities.h"
#include "ZarvoClient/Backend/Assistant/OssiaChat.h"
#include "ZarvoClient/Backend/Assistant/OssiaFacts.h"
#include "ZarvoClient/Backend/Assistant/OssiaPolicy.h"
#include "ZarvoClient/Backend/Management/AssistantBootstrap.h"
#include "ZarvoClient/Backend/Management/EnrollmentClient.h"
#include "ZarvoClient/Backend/Management/FrameRouter.h"
#include "ZarvoClient/Backend/Management/InboundDispatcher.h"
#include "ZarvoClient/Backend/Management/ManagementFrames.h"
#include "ZarvoClient/Backend/Management/ServerSocket.h"
#include "ZarvoClient/Core/AppConstants.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/Crypto/LibOQS.h"
#include "ZarvoClient/Security/Policy/CompanyPolicy.h"
#include "ZarvoClient/Security/Policy/PolicyStateReport.h"
#include "ZarvoFoundation/Clock.h"
#include "ZarvoFoundation/OnFirstUse.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QScopeGuard>

#include <atomic>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using namespace std::chrono_literals;

// The channel's other neighbours, which these frames never reach.
class Untouched final : public TunnelTeardown, public ProfileGateways, public ProtectionReports, public AgentEnrollment
{
public:
    // Together with stopAndWait below this describes a stopped tunnel: nothing runs, so stopping
    // it has already succeeded, as RuntimeTunnelTeardown answers too.
    bool tunnelRunning() override { return false; }
    bool stopAndWait() override { return true; }
    std::optional<QString> ensureActive(const QString&) override { return std::nullopt; }
    QStringList sectionNames(const QString&) override { return {}; }
    bool monitorRunning() override { return false; }
    std::optional<ProtectionStats> storedStatistics() override { return std::nullopt; }
    OrderedJson statisticsReport(const ProtectionStats&) override { return {}; }
    void applyEnrollment(const QString&, const QString&) override { }
};

// Empty answers are enough because the one capability called here, app.version, is expected to
// return just the platform and the application's version, neither of which comes from these facts.
class NoFacts final : public OssiaFacts
{
public:
    CPUUsage cpuUsage() override { return {}; }
    MemoryInfo memoryInfo() override { return {}; }
    BatteryInfo batteryInfo() override { return {}; }
    QList<PermissionStatus> permissions() override { return {}; }
    OssiaGateways gateways() override { return {}; }
    VPNSession vpnSession() override { return {}; }
    bool monitorRunning() override { return false; }
    QString capabilitySummary() override { return {}; }
    QList<SecurityFinding> history(int) override { return {}; }
    bool yaraLoaded() override { return false; }
    bool agentRunning() override { return false; }
    OssiaScanStatus scanStatus() override { return {}; }
    QList<OssiaScanRun> scanRuns(int, int) override { return {}; }
    std::optional<OssiaScanSchedule> scanSchedule() override { return std::nullopt; }
    QList<NotificationRecord> notifications(int) override { return {}; }
};

// The assistant on a real management connection: its policy requests leave on the account's socket.
class AssistantChannelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_server.startError(), QString());
        ASSERT_TRUE(LibOQS::shared().isLoaded()) << LibOQS::shared().diagnostics().userFacingSummary().toStdString();
        // Points the client at the test server's own CA. This has to be in place before a test
        // enrolls, which is when the client first connects.
        Preferences::setValue(QStringLiteral("zarvo.development.trustedCAFile"), m_server.caCertificatePath());
        Preferences::setValue(
            QStringLiteral("management.preregistrationApiKey"), QStringLiteral("k3yForTestsOnly0123456789"));
        // Shrinks a second of the socket's timing to 10 ms, so a delay of 3 s would pass in 30 ms.
        m_socket.setSecondLengthForTesting(10ms);
        m_companyPolicy.followAccounts(Accounts::changes());
    }

    // Runs while the whole fixture still exists. The dispatcher and the handler are destroyed
    // before the socket, so the connection is closed first to keep frames from arriving in
    // between.
    void TearDown() override { m_socket.disconnect(); }

    // Counts frames equal to the whole request text on the first connection only. Answers 0 while
    // there is no connection, so waitUntil can poll it from the start.
    qsizetype policyRequests() const
    {
        if (m_server.connectionCount() < 1)
            return 0;
        return m_server.connection(0).textFrames.count(R"({"type":"ossia_policy_request"})");
    }

    // The order of these members matters: each is built from ones above it, and destruction runs
    // the other way.
    test::ManagementServer m_server;
    FrameRouter m_router;
    RecordingNotifier m_notifier;
    CompanyPolicy m_companyPolicy { m_notifier };
    PolicyStateReport m_stateReport { m_companyPolicy };
    ServerSocket m_socket { m_router, [this] { return m_stateReport.frame(); } };
    AssistantBootstrap m_bootstrap { m_socket };
    EnrollmentClient m_enrollment { m_socket };
    OssiaPolicy m_policy { m_socket };
    NoFacts m_facts;
    // Built on first use. The policy is passed as a callable, not as a record, so a capability
    // call sees the policy as it stands then and not as it was at construction.
    OnFirstUse<OssiaCapabilities> m_capabilities { [this] {
        return std::make_unique<OssiaCapabilities>([this] { return m_policy.storedRecord(); }, m_facts);
    } };
    AssistantFrameHandler m_assistant { m_policy, m_capabilities };
    Untouched m_untouched;
    // The same object fills four places because it implements four interfaces; only the
    // assistant's place has a real handler.
    InboundDispatcher m_inbound { m_socket, m_router,
        { m_untouched, m_untouched, m_untouched, m_untouched, m_assistant }, m_notifier };
};

TEST_F(AssistantChannelTest, theServersFramesReachThePolicyAndTheCapabilities)
{
    const auto enrolled
        = m_enrollment.enroll(QStringLiteral("user@example.com"), QStringLiteral("token-1"), m_server.companyName());
    // The message after << is evaluated only when the assertion fails, which is what allows
    // error() to be called there: on success there is no error to read.
    ASSERT_TRUE(enrolled.has_value()) << enrolled.error().description().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return policyRequests() == 1; }));

    // The same call is sent on both sides of the policy frame: the first must be refused and the
    // second answered, which requires frames to be handled in the order sent. The ids also differ
    // in type, and each reply must return its own unchanged: "before" in quotes, 9 as a number.
    m_server.sendText(0, R"({"type":"ossia_tool_call","request_id":"before","capability":"app.version"})");
    m_server.sendText(0, R"({"type":"ossia_policy","enabled":true,"capabilities":["app.version"]})");
    m_server.sendText(0, R"({"type":"ossia_tool_call","request_id":9,"capability":"app.version","args":{}})");
    const QByteArray refused = R"({"type":"ossia_tool_result","request_id":"before","error":"access_disabled"})";
    const QByteArray answered = R"({"type":"ossia_tool_result","request_id":9,"result":{"platform":"macos","version":")"
        + AppConstants::appVersion().toUtf8() + R"("}})";
    // Waits for the answer to the last frame sent, by which time the earlier ones have been
    // handled too.
    ASSERT_TRUE(test::waitUntil([&] { return m_server.connection(0).textFrames.contains(answered); }));
    const QList<QByteArray> frames = m_server.connection(0).textFrames;
    EXPECT_LT(frames.indexOf(refused), frames.indexOf(answered));
    EXPECT_EQ(frames.count(answered), 1);
    EXPECT_TRUE(m_policy.storedRecord().enabled);
}

TEST_F(AssistantChannelTest, theRefreshAndAnExpiredTokenAskTheServerForAFreshPolicy)
{
    const QString email = QStringLiteral("user@example.com");
    const auto enrolled = m_enrollment.enroll(email, QStringLiteral("token-1"), m_server.companyName());
    ASSERT_TRUE(enrolled.has_value()) << enrolled.error().description().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return policyRequests() == 1; }));

    // The clock runs on from thirty seconds ahead once the policy is in: the refresh is due then.
    std::atomic<qint64> aheadMs = 0;
    // Adds an offset to the real time, so the test can jump ahead by storing a number. The offset
    // is atomic because the clock may be read from another thread.
    Clock::setForTesting([&] { return QDateTime::currentDateTime().addMSecs(aheadMs.load()); });
    // Restores the clock even when an ASSERT leaves the test early. Declared after aheadMs, it
    // runs before that variable is gone, so the clock never reads a dead reference.
    const auto systemClock = qScopeGuard([] { Clock::setForTesting({}); });
    // Limits how long the policy sleeps in real time, so that it soon looks at the clock again and
    // notices the jump.
    m_policy.setLongestWaitForTesting(5ms);
    const qint64 expiresAt = QDateTime::currentSecsSinceEpoch() + 60;
    m_policy.apply(QJsonDocument::fromJson(QStringLiteral(R"({"type":"ossia_policy","enabled":true,"token":"tok",)"
                                                          R"("capabilities":[],"expires_at":%1})")
                                               .arg(expiresAt)
                                               .toUtf8())
                       .object(),
        m_socket.connectedAccount().companyName, m_socket.connectedAccount().email);
    // The token lasts 60 s from now by the real clock. Moving 31 s ahead leaves about 29 s, which
    // is inside the last thirty seconds, where the refresh is due, but before the token expires.
    aheadMs = 31000;
    ASSERT_TRUE(test::waitUntil([&] { return policyRequests() == 2; }));

    const OssiaPolicyRecord stored = m_policy.storedRecord();
    EXPECT_TRUE(stored.enabled);
    EXPECT_EQ(stored.server, QStringLiteral("https://") + m_server.host());

    // The chat has no socket of its own; this callback is how it asks for a fresh policy, and the
    // third request counted below comes through it.
    OssiaChat chat { [this] { m_socket.send(ManagementFrames::assistantPolicyRequest()); } };
    m_server.setChatReply({ 401, R"({"detail":{"code":"version_mismatch"}})" });
    std::atomic<bool> done = false;
    OssiaChat::Reply reply;
    chat.send({ { QStringLiteral("user"), QStringLiteral("hi") } }, {}, {}, stored, [&](const OssiaChat::Reply& r) {
        // Stored before done is set: the waiting loop looks only at done, so the reply must be
        // complete by then.
        reply = r;
        done = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return done.load(); }));
    EXPECT_EQ(reply.errorCode, QStringLiteral("version_mismatch"));
    EXPECT_TRUE(test::waitUntil([&] { return policyRequests() == 3; }));
    // The token from the policy applied above must travel through the stored record into the chat
    // request's header.
    EXPECT_EQ(m_server.requests().last().headers.value("authorization"), "Bearer tok");
}

} // namespace
} // namespace zarvo
