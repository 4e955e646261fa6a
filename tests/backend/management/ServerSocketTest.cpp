/*
 * Drives the client's enrolment and its account socket against a scripted TLS server. A test
 * typically enrols, which stores keys and an account and opens the socket, then waits until the
 * server's records or the client's log show the expected result. Work goes on after a call
 * returns, so nearly every check of a connection, frame or log line is preceded by a bounded wait.
 * Time is shortened through a test length for the client's second, which some tests raise again to
 * keep a reconnect pending. Preferences, stored accounts, log files and the test clock are reached
 * through static calls, not through the fixture's objects.
 */
#include "ZarvoClient/Backend/Management/ServerSocket.h"
#include "ManagementServer.h"
#include "RecordingNotifier.h"
#include "SystemSettingsFile.h"
#include "TestSupport.h"
#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/Backend/Management/AssistantBootstrap.h"
#include "ZarvoClient/Backend/Management/EnrollmentClient.h"
#include "ZarvoClient/Backend/Management/FrameRouter.h"
#include "ZarvoClient/Backend/Management/HostName.h"
#include "ZarvoClient/Core/AppConstants.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/Core/SecurityFinding.h"
#include "ZarvoClient/Crypto/AccountKeys.h"
#include "ZarvoClient/Crypto/LibOQS.h"
#include "ZarvoClient/Security/Policy/CompanyPolicy.h"
#include "ZarvoClient/Security/Policy/PolicyStateReport.h"
#include "ZarvoFoundation/Clock.h"
#include "ZarvoTunnel/Core/TLSGroupSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

namespace zarvo {
namespace {

using namespace std::chrono_literals;
using test::ConnectionScript;
using test::EnrollmentReply;
using test::ManagementServer;

// Expected in the auth-token header, and later searched for in the log files, so it has to be a
// string that would not turn up there by chance.
const QString apiKey = QStringLiteral("k3yForTestsOnly0123456789");
const QString email = QStringLiteral("user@example.com");

// Reads at most 1 MiB. A file that cannot be opened gives empty bytes, so a missing file and an
// empty one look the same to the caller.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(1024 * 1024) : QByteArray();
}

// The URL-safe alphabet without padding, the form in which the enrolment request carries the
// public keys.
QString base64url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The texts of the log's lines that contain `part`, without their time stamps.
QStringList logLines(const QString& logFile, const QString& part)
{
    // Without this wait, a line the client has just logged might not be in the file yet.
    Log::waitForPendingWrites();
    QStringList texts;
    for (const QString& line : QString::fromUtf8(fileBytes(logFile)).split(u'\n')) {
        // Cuts at the first " - " and keeps later ones, so a message that contains the separator
        // stays whole. A line without a separator gives an empty text and is not matched.
        const QString text = line.section(QStringLiteral(" - "), 1);
        if (text.contains(part))
            texts << text;
    }
    return texts;
}

// How many of this process's TCP sockets are connected to `port` (the client ends of its connections).
int clientSocketsTo(quint16 port)
{
    // The socket list is matched on upper-case hexadecimal ports padded to four digits: 8443
    // becomes ":20FB" and 80 becomes ":0050".
    const QString remotePort = u':' + QString::number(port, 16).toUpper().rightJustified(4, u'0');
    const QList<test::TcpSocket> sockets = test::tcpSockets();
    // Looking at the remote end alone leaves out the server's own ends of the same connections,
    // which have this port as their local one.
    return int(std::count_if(sockets.cbegin(), sockets.cend(),
        [&](const test::TcpSocket& socket) { return socket.remote.endsWith(remotePort); }));
}

// Wires a test server to the client's real socket, enrolment, policy and assistant objects. Each
// test gets fresh ones.
class ServerSocketTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so no test runs against a server that did
        // not start.
        ASSERT_EQ(m_server.startError(), QString());
        // Enrolment creates ML-DSA and ML-KEM keys, and the handshake is signed, so nothing below
        // could work without this library.
        ASSERT_TRUE(LibOQS::shared().isLoaded()) << LibOQS::shared().diagnostics().userFacingSummary().toStdString();
        Preferences::setValue(QStringLiteral("zarvo.development.trustedCAFile"), m_server.caCertificatePath());
        Preferences::setValue(QStringLiteral("management.preregistrationApiKey"), apiKey);
        // One client second lasts 10 ms: a first reconnect wait of 5 s takes 50 ms, and the 20 s
        // heartbeat comes every 200 ms. Tests that must act during a wait set a longer second
        // themselves.
        socket().setSecondLengthForTesting(10ms);
        m_policy.followAccounts(Accounts::changes());
    }

    // The clock override is not part of the fixture, so it would outlast the test. The empty
    // function takes away whatever a test has set.
    void TearDown() override
    {
        socket().disconnect();
        Clock::setForTesting({});
    }

    ServerSocket& socket() { return m_socket; }

    // Token and company are the same in every call. Only the address varies, so two calls with the
    // same address are two attempts at one account.
    std::expected<EnrollmentResult, EnrollmentError> enroll(const QString& address = email)
    {
        return m_enrollment.enroll(address, QStringLiteral("token-1"), m_server.companyName());
    }

    QString socketURL(const QString& deviceID) const
    {
        return QStringLiteral("wss://%1/api/v1/client/ws/%2").arg(m_server.host(), deviceID);
    }

    // Connections are numbered from 0 in the order the server accepted them. The answer is false
    // when the time runs out, so assert it before reading frames by index.
    bool waitForFrames(int connection, int count)
    {
        return test::waitUntil([&] { return m_server.connection(connection).textFrames.size() >= count; });
    }

    // The order of these members matters, since they are destroyed in reverse. The assistant and
    // the enrolment client hold the socket and go first, then the socket, then the report, policy
    // and router it uses. The server goes last, so the socket still has a peer while it closes.
    ManagementServer m_server;
    FrameRouter m_router;
    RecordingNotifier m_notifier;
    CompanyPolicy m_policy { m_notifier };
    PolicyStateReport m_stateReport { m_policy };
    // The socket gets a function instead of a finished frame, so each state report can be built
    // from the policy as it stands at that moment.
    ServerSocket m_socket { m_router, [this] { return m_stateReport.frame(); } };
    AssistantBootstrap m_assistant { m_socket };
    EnrollmentClient m_enrollment { m_socket };
};

TEST_F(ServerSocketTest, enroll_sendsTheRequestStoresTheAccountAndOpensTheSocket)
{
    const auto result = enroll();
    ASSERT_TRUE(result.has_value()) << result.error().description().toStdString();
    EXPECT_EQ(result->deviceID, QStringLiteral("device-1"));
    EXPECT_EQ(result->wsURL, socketURL(QStringLiteral("device-1")));
    EXPECT_TRUE(result->gateways.isEmpty());

    const QList<test::HttpRequestRecord> requests = m_server.requests();
    ASSERT_EQ(requests.size(), 1);
    const test::HttpRequestRecord& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/v1/client/addpreregistration");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    EXPECT_EQ(request.headers.value("auth-token"), apiKey.toUtf8());
    EXPECT_TRUE(request.headers.value("clientos").startsWith("macOS "));

    // The folder is named after the server's host and port and the address, the same pair that
    // identifies the account.
    const QString keyFolder = AppPaths::accountKeyDirectory(m_server.host(), email).value();
    const QByteArray signingKey = fileBytes(keyFolder + QStringLiteral("/mldsa_public.key"));
    const QByteArray encapsulationKey = fileBytes(keyFolder + QStringLiteral("/mlkem_public.key"));
    // The public and secret key sizes of ML-DSA-65 and ML-KEM-768. A missing or cut-off file fails
    // here as well, since fileBytes() then returns fewer bytes.
    EXPECT_EQ(signingKey.size(), 1952);
    EXPECT_EQ(encapsulationKey.size(), 1184);
    EXPECT_EQ(fileBytes(keyFolder + QStringLiteral("/mldsa_secret.key")).size(), 4032);
    EXPECT_EQ(fileBytes(keyFolder + QStringLiteral("/mlkem_secret.key")).size(), 2400);
    // The company goes out as host and port, the form under which the account and its key folder
    // are kept. Comparing the whole object also catches a member that should not be there.
    const QJsonObject expectedBody {
        { QStringLiteral("email"), email },
        { QStringLiteral("enrollment_token"), QStringLiteral("token-1") },
        { QStringLiteral("company_name"), m_server.host() },
        { QStringLiteral("mldsa_pubkey"), base64url(signingKey) },
        { QStringLiteral("mlkem_pubkey"), base64url(encapsulationKey) },
        { QStringLiteral("platform"), QStringLiteral("macos") },
        { QStringLiteral("hostname"), HostName::posix() },
        { QStringLiteral("client_version"), AppConstants::appVersion() },
    };
    EXPECT_EQ(request.jsonBody(), expectedBody);
    // Parsing hides white space, so compact output has to be checked on the raw body.
    EXPECT_FALSE(request.body.contains(' '));

    const std::optional<AccountRecord> account = Accounts::active();
    ASSERT_TRUE(account.has_value());
    EXPECT_EQ(account->email, email);
    EXPECT_EQ(account->companyName, m_server.host());
    EXPECT_EQ(account->deviceID, QStringLiteral("device-1"));
    EXPECT_EQ(account->wsURL, socketURL(QStringLiteral("device-1")));

    // The test waits here instead of assuming that the socket is already open when enroll()
    // returns.
    ASSERT_TRUE(test::waitUntil([&] { return socket().isConnected(); }));
    EXPECT_EQ(m_server.connection(0).deviceID, "device-1");
    // serverHost() comes without the port and apiBase() with it, because one names a machine and
    // the other is a prefix for requests.
    EXPECT_EQ(socket().serverHost(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(socket().apiBase(), QStringLiteral("https://") + m_server.host());
    EXPECT_EQ(socket().connectedDeviceID(), QStringLiteral("device-1"));
    EXPECT_EQ(socket().connectedAccount().companyName, m_server.host());
    EXPECT_EQ(socket().connectedAccount().email, email);
}

// The build tree's provider is loaded into this process, as the client loads it: the client's TLS offers
// X25519MLKEM768 first, so a server that takes only that group serves it, and refuses a client without it.
TEST_F(ServerSocketTest, serverTakingOnlyX25519MLKEM768_servesTheEnrolmentAndTheSocket)
{
    ASSERT_TRUE(TLSGroupSupport::loadPostQuantumProvider());
    m_server.setTLSGroups(QByteArrayLiteral("X25519MLKEM768"));

    const auto result = enroll();
    ASSERT_TRUE(result.has_value()) << result.error().description().toStdString();
    // The HTTPS request and the socket connection are separate TLS connections, and both must get
    // through with the one group the server accepts.
    EXPECT_EQ(m_server.requests().size(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return m_server.connectionCount() == 1; }));
    EXPECT_TRUE(waitForFrames(0, 1));

    // A classical client (OpenSSL's default groups) meets the same server and gets no handshake.
    const int encrypted = m_server.encryptedConnections();
    QSslConfiguration classical = QSslConfiguration::defaultConfiguration();
    // With the test CA trusted, the certificate cannot be what makes this handshake fail, which
    // leaves the key exchange group.
    classical.addCaCertificates(m_server.caCertificatePath());
    QSslSocket plain;
    plain.setSslConfiguration(classical);
    plain.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_server.port());
    EXPECT_FALSE(plain.waitForEncrypted(10000));
    EXPECT_EQ(plain.error(), QAbstractSocket::SslHandshakeFailedError) << plain.errorString().toStdString();
    // The server's own count confirms the refusal from its side: the attempt added no encrypted
    // connection.
    EXPECT_EQ(m_server.encryptedConnections(), encrypted);
}

TEST_F(ServerSocketTest, connect_sendsTheSignedHandshakeThenTheReportsInOrder)
{
    // Fixed before enrolling, because the handshake takes its timestamp when the socket opens. The
    // timers do not depend on this clock, and the heartbeats below still arrive while it stands
    // still.
    Clock::setForTesting([] { return QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC); });
    ASSERT_TRUE(enroll().has_value());
    ASSERT_TRUE(waitForFrames(0, 4));

    const QList<QByteArray> frames = m_server.connection(0).textFrames;
    const QJsonObject handshake = QJsonDocument::fromJson(frames[0]).object();
    // QJsonObject sorts its keys, so this checks which members exist. Their order on the wire is
    // checked on the raw bytes in the next step.
    EXPECT_EQ(handshake.keys(), (QStringList { QStringLiteral("signature"), QStringLiteral("timestamp") }));
    EXPECT_TRUE(frames[0].startsWith(R"({"timestamp":1700000000,"signature":")"));
    // Nothing else in the frame uses these three characters, so one of them would mean that the
    // signature is in standard Base64 or padded.
    EXPECT_FALSE(frames[0].contains('=') || frames[0].contains('+') || frames[0].contains('/'));
    // The value is optional, so a signature the server has not checked fails here just as a wrong
    // one does.
    EXPECT_EQ(m_server.connection(0).handshakeSignatureValid, true);

    // The report of a device without a company policy: not managed, a null version and no rules.
    // The same bytes serve below to recognise the timer's reports.
    const QByteArray stateFrame = R"({"type":"company_policy_state","platform":"macos","managed":false,)"
                                  R"("version":null,"rules":[],"allowlistCount":0,"blockingActive":false,)"
                                  R"("kernelActive":false,"reactiveContainment":false,"agent_version":")"
        + AppConstants::appVersion().toUtf8() + "\"}";
    // The expected order is handshake, state report, host report, policy request. The heartbeat is
    // not among them, as it first comes with its timer.
    const QByteArray heartbeat = R"({"type":"heartbeat"})";
    EXPECT_EQ(frames[1], stateFrame);
    EXPECT_EQ(frames[2], R"({"type":"host_report","hostname":")" + HostName::posix().toUtf8() + R"(","os":"macos"})");
    EXPECT_EQ(frames[3], R"({"type":"ossia_policy_request"})");

    // Then only the timers speak: a heartbeat every 20 s and a state report every 60 s. A busy machine may skip
    // ticks of both, so only counts and the first tick are asserted, never the spacing.
    ASSERT_TRUE(test::waitUntil([&] {
        // Three state reports are the one at connect plus the ticks at 60 s and 120 s, and four
        // heartbeats are due by 80 s. At 10 ms a second the wait ends after about 1.2 s on an idle
        // machine.
        const QList<QByteArray> sent = m_server.connection(0).textFrames;
        return sent.count(stateFrame) >= 3 && sent.count(heartbeat) >= 4;
    }));
    const QList<QByteArray> later = m_server.connection(0).textFrames.mid(4);
    // The heartbeat's first tick at 20 s comes well before the state report's at 60 s.
    EXPECT_EQ(later.first(), heartbeat);
    for (const QByteArray& frame : later) {
        EXPECT_TRUE(frame == heartbeat || frame == stateFrame) << frame.toStdString();
    }
}

TEST_F(ServerSocketTest, enroll_refusalsStoreNothingAndLeaveNoKeys)
{
    // The rows settle which part of an answer counts. An error text refuses the enrolment even
    // with status 200 and a device id beside it, a blank one gives way to the HTTP status, and a
    // 200 without a usable device id is a failure too. In the last row the padding alone is
    // 1,048,576 bytes, so the JSON around it pushes the answer over a mebibyte.
    const struct
    {
        const char* name;
        EnrollmentReply reply;
        QString description;
    } cases[] = {
        { "error beside a device id", { 200, R"({"device_id":"d","error":"token already used"})" },
            QStringLiteral("Enrollment was refused: token already used. Check the enrollment token and the company "
                           "name with your administrator, then try again.") },
        { "detail error", { 403, R"({"detail":{"error":"Unknown enrollment token"}})" },
            QStringLiteral("Enrollment was refused: Unknown enrollment token. Check the enrollment token and the "
                           "company name with your administrator, then try again.") },
        { "blank error leaves the status", { 400, R"({"error":"  "})" },
            QStringLiteral("Enrollment was refused: HTTP 400. Check the enrollment token and the company name with "
                           "your administrator, then try again.") },
        { "not json", { 502, "<html>bad gateway</html>" },
            QStringLiteral("Enrollment was refused: HTTP 502. Check the enrollment token and the company name with "
                           "your administrator, then try again.") },
        { "empty device id", { 200, R"({"device_id":""})" },
            QStringLiteral("Enrollment could not complete: the server did not return a device id. Try again in a few "
                           "minutes; if it keeps failing, tell your administrator.") },
        { "answer over a mebibyte", { 200, R"({"device_id":"d","pad":")" + QByteArray(1024 * 1024, 'x') + R"("})" },
            QStringLiteral("Enrollment could not complete: the answer is too large. Try again in a few minutes; if it "
                           "keeps failing, tell your administrator.") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.setEnrollmentReply(c.reply);
        const auto result = enroll();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().description(), c.description);
        EXPECT_FALSE(Accounts::active().has_value());
        // Nothing under the typed company stays behind, not even its folder.
        EXPECT_FALSE(QFileInfo::exists(AppPaths::auth() + u'/' + m_server.host()));
    }
    const QList<test::HttpRequestRecord> requests = m_server.requests();
    // One request for each row shows that every refusal came from the server's answer and not from
    // a check made earlier.
    ASSERT_EQ(requests.size(), qsizetype(std::size(cases)));
    // A public key in each request means that the keys had been created by then, so their absence
    // after the refusal is a clean-up and not a step that was skipped.
    for (const test::HttpRequestRecord& request : requests)
        EXPECT_FALSE(request.jsonBody().value(QStringLiteral("mldsa_pubkey")).toString().isEmpty());
    EXPECT_FALSE(socket().isConnected());
}

TEST_F(ServerSocketTest, enroll_refused_keepsKeysAndFoldersThatWereThereBefore)
{
    // Another account's keys under the same company, and this account's own from an earlier attempt.
    const QString company = m_server.host(); // the folder name enrolment keeps the typed company under
    ASSERT_TRUE(AccountKeys::loadOrGenerateSigningKeypair(company, QStringLiteral("other@example.com")).has_value());
    // Keys from before the attempt. A refused enrolment may take away what it created itself, but
    // not these.
    const auto earlier = AccountKeys::loadOrGenerateSigningKeypair(company, email);
    ASSERT_TRUE(earlier.has_value());
    m_server.setEnrollmentReply({ 403, R"({"error":"Unknown enrollment token"})" });
    ASSERT_FALSE(enroll().has_value());
    const auto kept = AccountKeys::loadSigningKeypair(company, email);
    ASSERT_TRUE(kept.has_value());
    // Comparing the key, not just its presence, catches a pair that was deleted or replaced during
    // the attempt.
    EXPECT_EQ(kept->publicKey, earlier->publicKey);
    EXPECT_TRUE(AccountKeys::loadSigningKeypair(company, QStringLiteral("other@example.com")).has_value());

    // A fresh account under an existing company folder: its own keys go, the folder and its neighbour stay.
    ASSERT_FALSE(enroll(QStringLiteral("third@example.com")).has_value());
    // The mirror case: this account had no keys before the attempt, so its folder has to go while
    // the company folder stays.
    EXPECT_FALSE(QFileInfo::exists(AppPaths::auth() + u'/' + company + QStringLiteral("/third@example.com")));
    EXPECT_TRUE(AccountKeys::loadSigningKeypair(company, QStringLiteral("other@example.com")).has_value());
}

// The key comes from the user's setting, else from the machine's settings file; without either the server's
// refusal is explained. The key itself never reaches a log.
TEST_F(ServerSocketTest, enroll_keyFromTheSettingOrTheMachine_andAMissingKeyIsSaid)
{
    const QString machineKey = QStringLiteral("m4chineKeyForTestsOnly987");
    const test::SystemSettingsFile machine(test::processRoot() + "/etc/zarvo-client/client.conf");
    struct Case
    {
        const char* name;
        QString userKey;
        QByteArray machineSettings;
        // The auth-token header the server should see. Empty stands for no key, and a header that
        // is absent reads as empty too.
        QByteArray sent;
        EnrollmentReply reply;
        std::optional<QString> refusal; // none: the enrolment succeeds
    };
    // The first two rows have the same machine key and differ in the user's setting, which shows
    // the precedence. The third has an empty entry in the file, which counts as no key.
    const Case cases[] = {
        { "the user's setting wins", apiKey, "preregistration_key = " + machineKey.toUtf8() + "\n", apiKey.toUtf8(),
            { 200, R"({"device_id":"device-1"})" }, std::nullopt },
        { "the machine's key when the user set none", {}, "preregistration_key = " + machineKey.toUtf8() + "\n",
            machineKey.toUtf8(), { 200, R"({"device_id":"device-2"})" }, std::nullopt },
        { "no key anywhere", {}, "preregistration_key =\n", {}, { 401, R"({"error":"missing auth-token"})" },
            QStringLiteral("Enrollment was refused (missing auth-token): this computer has no pre-registration key. "
                           "Ask your administrator to set preregistration_key in ")
                + machine.path() + u'.' },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Preferences::setValue(QStringLiteral("management.preregistrationApiKey"), c.userKey);
        ASSERT_TRUE(machine.write(c.machineSettings));
        m_server.setEnrollmentReply(c.reply);
        const qsizetype before = m_server.requests().size();

        const auto result = enroll(QStringLiteral("%1@example.com").arg(before));

        // Holds for the row without a key as well: the request is still sent, and the server's 401
        // is what leads to the explanation.
        ASSERT_EQ(m_server.requests().size(), before + 1);
        EXPECT_EQ(m_server.requests().last().headers.value("auth-token"), c.sent);
        if (c.refusal) {
            ASSERT_FALSE(result.has_value());
            // A code of its own, apart from the general refusal, because the remedy is different:
            // the administrator has to set a key on this computer.
            EXPECT_EQ(result.error().code, EnrollmentError::Code::missingKey);
            EXPECT_EQ(result.error().description().toStdString(), c.refusal->toStdString());
        } else {
            EXPECT_TRUE(result.has_value()) << result.error().description().toStdString();
        }
    }
    // Lines still waiting to be written would otherwise escape the search below.
    Log::waitForPendingWrites();
    for (const QString& log : { AppPaths::clientLogFile(), AppPaths::errorLogFile() }) {
        EXPECT_FALSE(fileBytes(log).contains(machineKey.toUtf8())) << log.toStdString();
        EXPECT_FALSE(fileBytes(log).contains(apiKey.toUtf8())) << log.toStdString();
    }
}

TEST_F(ServerSocketTest, enroll_sameAccountInOtherLetterCase_isRefusedBeforeAnyRequest)
{
    ASSERT_TRUE(enroll().has_value());
    const auto again = enroll(QStringLiteral("User@Example.COM"));
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().description(), QStringLiteral("This account is already registered on this server."));
    EXPECT_EQ(m_server.requests().size(), 1);
}

TEST_F(ServerSocketTest, enroll_redirectToAnotherHost_isNotFollowed)
{
    // The fixture's certificate names localhost too, so only the redirect rule keeps the key from going there.
    m_server.setEnrollmentReply({ 307, {}, false,
        QStringLiteral("https://localhost:%1/api/v1/client/addpreregistration").arg(m_server.port()).toUtf8() });
    const auto result = enroll();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().description(),
        QStringLiteral("Enrollment was refused: HTTP 307. Check the enrollment token and the company name with your "
                       "administrator, then try again."));
    // A 307 repeats the POST with its body. The target is this same server under another name, so
    // a followed redirect would show up here as a second request.
    EXPECT_EQ(m_server.requests().size(), 1);
    EXPECT_FALSE(Accounts::active().has_value());
}

TEST_F(ServerSocketTest, enroll_unreachableServer_saysWhichServerRefused)
{
    // Nothing is expected to listen on port 1, so the connection is refused at once. The error's
    // detail names the host without scheme or port.
    const auto result = m_enrollment.enroll(email, QStringLiteral("token-1"), QStringLiteral("https://127.0.0.1:1"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, EnrollmentError::Code::refused);
    EXPECT_EQ(result.error().detail, QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(Accounts::active().has_value());
}

TEST_F(ServerSocketTest, reconnect_backsOffAndStartsAgainAfterAReceivedFrame)
{
    // A script holds the text frames to send, the binary frames to send and the code to close
    // with. Without a code the connection stays open.
    const ConnectionScript closeAtOnce { {}, {}, 4000 };
    const ConnectionScript speakThenClose { { R"({"type":"page_refresh"})" }, {}, 4000 };
    // Five silent closes double the wait from 5 s to 80 s. The sixth connection sends a frame
    // first, so the wait after it is 5 s again and not longer still. The seventh has no script and
    // stays open. All the waits add up to 160 s, which is 1.6 s here.
    m_server.setConnectionScripts({ closeAtOnce, closeAtOnce, closeAtOnce, closeAtOnce, closeAtOnce, speakThenClose });
    ASSERT_TRUE(enroll().has_value());
    ASSERT_TRUE(test::waitUntil([&] { return m_server.connectionCount() >= 7; }));

    const QStringList waits = logLines(AppPaths::clientLogFile(), QStringLiteral("Account socket reconnecting in "));
    const QStringList expected { QStringLiteral("5s"), QStringLiteral("10s"), QStringLiteral("20s"),
        QStringLiteral("40s"), QStringLiteral("80s"), QStringLiteral("5s") };
    // More lines than expected are allowed, but the first six have to match in order.
    ASSERT_GE(waits.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(waits[i], QStringLiteral("Account socket reconnecting in ") + expected[i]);
    }
    EXPECT_GE(logLines(AppPaths::clientLogFile(), QStringLiteral("Account socket closed (4000)")).size(), 6);
    // The client logs a frame's type and the names of its members. One line is right, as one of
    // the scripts sends a frame.
    EXPECT_EQ(logLines(AppPaths::clientLogFile(), QStringLiteral("ws frame type=page_refresh keys=type")).size(), 1);
    // Every connection signs again.
    ASSERT_TRUE(waitForFrames(6, 1));
    // The server's verdict may come after the frame is recorded, so it gets a wait of its own.
    ASSERT_TRUE(test::waitUntil([&] { return m_server.connection(6).handshakeSignatureValid.has_value(); }));
    EXPECT_EQ(m_server.connection(6).handshakeSignatureValid, true);
}

TEST_F(ServerSocketTest, disconnect_whileAReconnectWaits_cancelsIt)
{
    // A wait of five seconds, so a loaded machine still disconnects well inside it.
    socket().setSecondLengthForTesting(1s);
    // Just the first connection is closed, so a reconnect that was not cancelled would show up as
    // a second connection.
    m_server.setConnectionScripts({ { {}, {}, 4000 } });
    ASSERT_TRUE(enroll().has_value());
    ASSERT_TRUE(test::waitUntil(
        [&] { return !logLines(AppPaths::clientLogFile(), QStringLiteral("reconnecting in 5s")).isEmpty(); }));
    socket().disconnect();
    // The log line marks the point where the pending reconnect has been given up. Only after it
    // does a count of one mean that no second connection is on its way.
    ASSERT_TRUE(test::waitUntil([&] {
        return !logLines(AppPaths::clientLogFile(), QStringLiteral("reconnect dropped: the account was disconnected"))
                    .isEmpty();
    }));
    EXPECT_EQ(m_server.connectionCount(), 1);
    EXPECT_FALSE(socket().isConnected());
}

TEST_F(ServerSocketTest, switchingAccounts_movesTheSocketAndClosesTheOldOneGoingAway)
{
    ASSERT_TRUE(enroll().has_value());
    ASSERT_TRUE(test::waitUntil([&] { return socket().isConnected(); }));
    // The next enrolment gets another device id, which lets the server's records tell the two
    // accounts' connections apart.
    m_server.setEnrollmentReply({ 200, R"({"device_id":"device-2"})" });
    ASSERT_TRUE(enroll(QStringLiteral("second@example.com")).has_value());

    // The new connection and the close of the old one may reach the server in either order, so
    // both are awaited together.
    ASSERT_TRUE(test::waitUntil([&] { return m_server.connectionCount() == 2 && !m_server.connection(0).open; }));
    // 1001 is WebSocket's "going away" code, which sets a deliberate move apart from a broken
    // connection.
    EXPECT_EQ(m_server.connection(0).closeCode, 1001);
    EXPECT_EQ(m_server.connection(1).deviceID, "device-2");
    EXPECT_EQ(socket().connectedAccount().email, QStringLiteral("second@example.com"));

    // The server checks signatures against the key it was given last. It needs the first account's
    // key again before that account reconnects, or the check below would fail.
    m_server.setSigningPublicKey(
        fileBytes(AppPaths::accountKeyDirectory(m_server.host(), email).value() + QStringLiteral("/mldsa_public.key")));
    // The stored choice has to change first, because connectActiveAccount() takes the account to
    // serve from there.
    ASSERT_TRUE(Accounts::setActive(email, m_server.host(), QString()));
    socket().connectActiveAccount();
    ASSERT_TRUE(test::waitUntil([&] { return m_server.connectionCount() == 3; }));
    EXPECT_EQ(m_server.connection(2).deviceID, "device-1");
    ASSERT_TRUE(test::waitUntil([&] { return m_server.connection(2).handshakeSignatureValid.has_value(); }));
    EXPECT_EQ(m_server.connection(2).handshakeSignatureValid, true);
    // The repeated call below does nothing only if the socket is already serving the device, so
    // the open connection is awaited first.
    ASSERT_TRUE(test::waitUntil([&] { return socket().isConnected(); }));

    // Already serving that device: nothing happens. A new connection would have dropped the open one before
    // the call returns.
    socket().connectActiveAccount();
    EXPECT_TRUE(socket().isConnected());
    EXPECT_EQ(m_server.connectionCount(), 3);
    EXPECT_TRUE(m_server.connection(2).open);
}

TEST_F(ServerSocketTest, removingTheActiveAccount_connectsTheNextAndNothingWhenNoneIsLeft)
{
    ASSERT_TRUE(enroll().has_value());
    m_server.setEnrollmentReply({ 200, R"({"device_id":"device-2"})" });
    ASSERT_TRUE(enroll(QStringLiteral("second@example.com")).has_value());
    ASSERT_TRUE(test::waitUntil([&] { return m_server.connectionCount() == 2; }));

    // The connection is dropped before its account is removed, and connectActiveAccount() then
    // picks up whichever account has become active.
    socket().disconnect();
    ASSERT_TRUE(Accounts::remove(QStringLiteral("second@example.com"), m_server.host()));
    socket().connectActiveAccount();
    ASSERT_TRUE(test::waitUntil([&] { return m_server.connectionCount() == 3; }));
    // The first account became the active one through the removal, with no call to setActive().
    EXPECT_EQ(m_server.connection(2).deviceID, "device-1");

    socket().disconnect();
    ASSERT_TRUE(Accounts::remove(email, m_server.host()));
    socket().connectActiveAccount();
    // A condition that is never met makes this a plain pause of 200 ms, or 20 client seconds. That
    // is longer than a first reconnect wait, so an unwanted connection would have time to appear.
    test::waitUntil([] { return false; }, 200ms);
    EXPECT_EQ(m_server.connectionCount(), 3);
    EXPECT_FALSE(socket().isConnected());
}

TEST_F(ServerSocketTest, connectActiveAccount_rewritesARelativeStoredURL)
{
    // The account is stored directly instead of enrolled, so that its URL can be relative. The
    // handshake still needs a key pair, which is created here.
    ASSERT_TRUE(AccountKeys::loadOrGenerateSigningKeypair(m_server.host(), email).has_value());
    ASSERT_TRUE(Accounts::save(
        email, m_server.host(), QStringLiteral("dev-9"), QStringLiteral("/api/v1/client/ws/dev-9"), std::nullopt)
                    .has_value());
    socket().connectActiveAccount();
    ASSERT_TRUE(test::waitUntil([&] { return m_server.connectionCount() == 1; }));
    EXPECT_EQ(m_server.connection(0).path, "/api/v1/client/ws/dev-9");
    // The full URL is written back to the stored account, so later connects start from it.
    EXPECT_EQ(Accounts::active()->wsURL, socketURL(QStringLiteral("dev-9")));
    EXPECT_EQ(logLines(AppPaths::clientLogFile(), QStringLiteral("Rewrote a relative account socket URL to ")),
        QStringList {
            QStringLiteral("Rewrote a relative account socket URL to ") + socketURL(QStringLiteral("dev-9")) });
}

TEST_F(ServerSocketTest, handshakeWithoutKeys_isLoggedAndRetriedWithoutSendingAnything)
{
    // Stored without creating keys, so the connection opens but there is nothing to sign the
    // handshake with.
    ASSERT_TRUE(Accounts::save(
        email, m_server.host(), QStringLiteral("dev-9"), socketURL(QStringLiteral("dev-9")), std::nullopt)
                    .has_value());
    socket().connectActiveAccount();
    // A second connection shows that the failure is retried like any other lost connection.
    ASSERT_TRUE(test::waitUntil([&] { return m_server.connectionCount() >= 2; }));
    EXPECT_FALSE(logLines(AppPaths::errorLogFile(), QStringLiteral("Account socket handshake failed: ")).isEmpty());
    EXPECT_TRUE(m_server.connection(0).textFrames.isEmpty());
}

TEST_F(ServerSocketTest, untrustedServer_failsTlsAndRetries)
{
    // SetUp stored this setting. Without it the client has no reason to trust the certificate that
    // the test CA issued.
    Preferences::remove(QStringLiteral("zarvo.development.trustedCAFile"));
    ASSERT_TRUE(AccountKeys::loadOrGenerateSigningKeypair(m_server.host(), email).has_value());
    ASSERT_TRUE(Accounts::save(
        email, m_server.host(), QStringLiteral("dev-9"), socketURL(QStringLiteral("dev-9")), std::nullopt)
                    .has_value());
    socket().connectActiveAccount();
    // The 10 s wait is the second one, after 5 s, so the line proves two failed attempts and not
    // just one.
    ASSERT_TRUE(test::waitUntil([&] {
        return !logLines(AppPaths::clientLogFile(), QStringLiteral("Account socket reconnecting in 10s")).isEmpty();
    }));
    EXPECT_FALSE(logLines(AppPaths::errorLogFile(), QStringLiteral("Account socket receive failed: ")).isEmpty());
    // The failure comes during TLS, before the WebSocket upgrade, so the server has no connection
    // to count.
    EXPECT_EQ(m_server.connectionCount(), 0);
}

TEST_F(ServerSocketTest, send_withoutSocket_answersFalseAndLogsNothing)
{
    // Having no connection is an ordinary state for callers, reported through the return value and
    // not as an error in the log.
    EXPECT_FALSE(socket().send(OrderedJson::object({ { QStringLiteral("type"), "heartbeat" } })));
    SecurityFinding finding;
    finding.rule = QStringLiteral("r");
    EXPECT_FALSE(socket().sendCriticalAlert(finding));
    EXPECT_TRUE(logLines(AppPaths::errorLogFile(), QStringLiteral("Account socket")).isEmpty());
}

TEST_F(ServerSocketTest, sendAndCriticalAlert_reachTheServerOnceOpen)
{
    ASSERT_TRUE(enroll().has_value());
    ASSERT_TRUE(test::waitUntil([&] { return socket().isConnected(); }));
    SecurityFinding finding;
    finding.id = QStringLiteral("f1");
    finding.engine = QStringLiteral("yara");
    finding.rule = QStringLiteral("rule-x");
    finding.action = QStringLiteral("killed");
    ASSERT_TRUE(socket().sendCriticalAlert(finding));
    // The finding has no description, path, process name or pid. desc is still sent as an empty
    // string, and the others are left out.
    const QByteArray alert = R"({"type":"edr_critical_alert","id":"f1","engine":"YARA","action":"killed","desc":"",)"
                             R"("detail":"rule-x","stopped":true})";
    // Searched for anywhere in the list, because the reports at connect and the timers' frames go
    // over the same connection.
    ASSERT_TRUE(test::waitUntil([&] { return m_server.connection(0).textFrames.contains(alert); }));
}

TEST_F(ServerSocketTest, binaryFrame_isHandledLikeText)
{
    // The frame sits in the script's second list, so it is sent as binary. The log names its keys
    // sorted, hence "a,type" although type comes first in the frame.
    m_server.setConnectionScripts({ { {}, { R"({"type":"x","a":1})" }, std::nullopt } });
    ASSERT_TRUE(enroll().has_value());
    ASSERT_TRUE(test::waitUntil(
        [&] { return !logLines(AppPaths::clientLogFile(), QStringLiteral("ws frame type=x keys=a,type")).isEmpty(); }));
}

TEST_F(ServerSocketTest, routedFrame_reachesItsHandlerOnTheSocketThread_everyFrameIsLogged)
{
    // The handler fills these from another thread than the test's, so both sides take the lock
    // before touching them.
    QList<QJsonObject> routed;
    bool onSocketThread = false;
    std::mutex lock;
    m_router.registerHandler(QStringLiteral("routed"), [&](const QJsonObject& frame) {
        std::lock_guard guard(lock);
        routed << frame;
        onSocketThread = QThread::currentThread() != qApp->thread();
    });
    m_server.setConnectionScripts(
        { { { R"({"type":"routed","n":1})", R"({"type":"other","n":2})" }, {}, std::nullopt } });
    ASSERT_TRUE(enroll().has_value());
    // The frame without a handler is sent second. Frames are handled in order, so its log line
    // means that the routed one has been dealt with.
    ASSERT_TRUE(test::waitUntil([&] {
        return !logLines(AppPaths::clientLogFile(), QStringLiteral("ws frame type=other keys=n,type")).isEmpty();
    }));
    std::lock_guard guard(lock);
    ASSERT_EQ(routed.size(), 1);
    EXPECT_EQ(routed[0].value(QStringLiteral("n")).toInt(), 1);
    EXPECT_TRUE(onSocketThread);
    // Both frames are logged, and in the order they were sent, whether or not a handler is
    // registered for them.
    EXPECT_EQ(logLines(AppPaths::clientLogFile(), QStringLiteral("ws frame type=")),
        (QStringList {
            QStringLiteral("ws frame type=routed keys=n,type"), QStringLiteral("ws frame type=other keys=n,type") }));
}

TEST_F(ServerSocketTest, oversizedFrame_closesTheSocketUnread)
{
    // The padding alone fills the limit of 65,536 bytes, and the JSON around it adds 23 more, so
    // the message is just too large. The limit is set before the connection exists.
    socket().setIncomingMessageLimitForTesting(64 * 1024);
    const QByteArray padding(64 * 1024, 'x');
    m_server.setConnectionScripts({ { { R"({"type":"big","pad":")" + padding + R"("})" }, {}, std::nullopt } });
    ASSERT_TRUE(enroll().has_value());
    ASSERT_TRUE(test::waitUntil([&] { return m_server.connectionCount() >= 1 && !m_server.connection(0).open; }, 60s));
    // 1009 is WebSocket's "message too big" code. The missing log line below shows that the frame
    // was dropped before its type was read.
    EXPECT_EQ(m_server.connection(0).closeCode, 1009);
    EXPECT_TRUE(logLines(AppPaths::clientLogFile(), QStringLiteral("ws frame type=big")).isEmpty());
}

TEST_F(ServerSocketTest, goingAwayWhileItsSocketSaysGoodbye_stillClosesTheConnection)
{
    ASSERT_TRUE(enroll().has_value());
    ASSERT_TRUE(test::waitUntil([&] { return socket().isConnected(); }));
    socket().disconnect();
    // A socket retiring while its service stays is freed once the server answers its goodbye.
    ASSERT_TRUE(test::waitUntil([&] { return clientSocketsTo(m_server.port()) == 0; }));

    // A second service beside the fixture's, held by pointer so that the test can destroy it in
    // the middle of a connection. It shares the router and the state report, which both outlive
    // it.
    auto goingAway = std::make_unique<ServerSocket>(m_router, [this] { return m_stateReport.frame(); });
    goingAway->connect(
        email, m_server.companyName(), QStringLiteral("device-1"), socketURL(QStringLiteral("device-1")));
    ASSERT_TRUE(test::waitUntil([&] { return goingAway->isConnected(); }));
    // The fixture's own socket has gone by now, so the one that is left must belong to the new
    // service.
    ASSERT_EQ(clientSocketsTo(m_server.port()), 1);
    // Destroyed while connected, so no service is left to wait for the server's answer to the
    // goodbye. The TCP connection has to close all the same.
    goingAway.reset();
    EXPECT_TRUE(test::waitUntil([&] { return clientSocketsTo(m_server.port()) == 0; }));
}

TEST_F(ServerSocketTest, storedAssistantPolicyThatDoesNotDecode_isReplayedAsDisabled)
{
    std::optional<AppEvents::ossiaPolicy> replayed;
    // Subscribed before the connect call, since the stored policy is replayed as part of
    // connecting and the event would otherwise be missed.
    const EventBus::Subscription subscription = EventBus::shared().subscribe([&](const AppEvent& event) {
        if (const auto* policy = std::get_if<AppEvents::ossiaPolicy>(&event))
            replayed = *policy;
    });
    // Creating the keys also creates the account's folder, which has to exist before the policy
    // file can be opened in it.
    ASSERT_TRUE(AccountKeys::loadOrGenerateSigningKeypair(m_server.host(), email).has_value());
    QFile policy(AppPaths::accountKeyDirectory(m_server.host(), email).value() + QStringLiteral("/ossia_policy.json"));
    ASSERT_TRUE(policy.open(QIODevice::WriteOnly));
    policy.write("not json");
    policy.close();
    ASSERT_TRUE(Accounts::save(
        email, m_server.host(), QStringLiteral("dev-9"), socketURL(QStringLiteral("dev-9")), std::nullopt)
                    .has_value());
    socket().connectActiveAccount();
    ASSERT_TRUE(test::waitUntil([&] { return replayed.has_value(); }));
    // A policy that cannot be decoded turns the assistant off instead of being passed over, and
    // the event carries no token. It still names the server, taken from the connected account.
    EXPECT_FALSE(replayed->enabled);
    EXPECT_EQ(replayed->server, QStringLiteral("https://") + m_server.host());
    EXPECT_EQ(replayed->token, std::nullopt);
    ASSERT_TRUE(waitForFrames(0, 4));
    // The replay does not replace the question: the client still asks the server for the current
    // policy.
    EXPECT_EQ(m_server.connection(0).textFrames[3], R"({"type":"ossia_policy_request"})");
}

TEST_F(ServerSocketTest, reconnectScheduledBeforeAnotherConnect_leavesTheNewSocketAlone)
{
    // A wait of five seconds, so a loaded machine still connects again well inside it.
    socket().setSecondLengthForTesting(1s);
    // The first connection is closed at once to leave a reconnect pending. The second has no
    // script and stays open, which the last check relies on.
    m_server.setConnectionScripts({ { {}, {}, 4000 } });
    ASSERT_TRUE(enroll().has_value());
    ASSERT_TRUE(test::waitUntil(
        [&] { return !logLines(AppPaths::clientLogFile(), QStringLiteral("reconnecting in 5s")).isEmpty(); }));
    // Connects while the reconnect for device-1 is still waiting. When that one is dropped, it
    // must neither open a connection nor disturb this one.
    socket().connect(email, m_server.companyName(), QStringLiteral("device-2"), socketURL(QStringLiteral("device-2")));
    ASSERT_TRUE(test::waitUntil([&] {
        return !logLines(AppPaths::clientLogFile(), QStringLiteral("reconnect dropped: a newer connection")).isEmpty();
    }));
    // The line comes when the reconnect is dropped, which may be before the server has the new connection.
    ASSERT_TRUE(test::waitUntil([&] { return m_server.connectionCount() >= 2; }));
    // Exactly two: the closed one and the one for device-2. A third would be the old reconnect
    // getting through.
    EXPECT_EQ(m_server.connectionCount(), 2);
    EXPECT_EQ(m_server.connection(1).deviceID, "device-2");
    EXPECT_TRUE(m_server.connection(1).open);
}

TEST_F(ServerSocketTest, storedURLThatIsPlainForeignOrNotASocket_isRefusedWithALogLine)
{
    const QString port = QString::number(m_server.port());
    // Each row breaks one rule: a scheme that is not a socket's, a socket without TLS, and a host
    // other than the company's. Each has a log line of its own, so the test also shows which rule
    // refused the address.
    const struct
    {
        QString url;
        QString logLine;
    } cases[] = {
        { QStringLiteral("ftp://127.0.0.1:%1/ws").arg(port),
            QStringLiteral("Account socket URL is not a usable ws/wss URL: ftp://127.0.0.1:%1/ws").arg(port) },
        { QStringLiteral("ws://127.0.0.1:%1/api/v1/client/ws/dev-9").arg(port),
            QStringLiteral("Refused a plain ws account socket URL: ws://127.0.0.1:%1/api/v1/client/ws/dev-9")
                .arg(port) },
        // The fixture's certificate names localhost too: only the host rule keeps the client away.
        { QStringLiteral("wss://localhost:%1/api/v1/client/ws/dev-9").arg(port),
            QStringLiteral("Refused an account socket URL for another host than 127.0.0.1:%1: "
                           "wss://localhost:%1/api/v1/client/ws/dev-9")
                .arg(port) },
    };
    // With keys in place, a missing key cannot be the reason why nothing connects.
    ASSERT_TRUE(AccountKeys::loadOrGenerateSigningKeypair(m_server.host(), email).has_value());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        // Saving the same account again replaces its URL, so the rows can share one account.
        ASSERT_TRUE(Accounts::save(email, m_server.host(), QStringLiteral("dev-9"), c.url, std::nullopt).has_value());
        socket().connectActiveAccount();
        // Checked without a wait, so the refusal has to be logged before connectActiveAccount()
        // returns. The list's contains() asks for the whole line, not a part of it.
        EXPECT_TRUE(logLines(AppPaths::errorLogFile(), c.logLine).contains(c.logLine));
    }
    // A pause of 20 client seconds, enough for a 5 s retry to show if a refused address were tried
    // again.
    test::waitUntil([] { return false; }, 200ms);
    EXPECT_EQ(m_server.upgradeAttempts(), 0);
    EXPECT_FALSE(socket().isConnected());
}

} // namespace
} // namespace zarvo
