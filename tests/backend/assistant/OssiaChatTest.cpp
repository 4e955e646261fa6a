/*
 * Drives the chat client against a local HTTPS server and checks both sides: the request the
 * server recorded and the single reply, which is either a text or an error code. The fixture
 * stores the path of the server's CA certificate in the preferences before anything is sent, since
 * an untrusted authority ends in "unreachable". A counter shared by the tests of the fixture
 * records how often the client asked for a fresh policy. The last test covers the sentences shown
 * for the error codes.
 */
#include "ZarvoClient/Backend/Assistant/OssiaChat.h"
#include "ManagementServer.h"
#include "QtPrinters.h"
#include "TestSupport.h"
#include "ZarvoClient/Core/OssiaErrorText.h"
#include "ZarvoClient/Core/Preferences.h"

#include <QJsonDocument>
#include <QTcpServer>

#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

namespace zarvo {

// Lets GoogleTest print a readable reply when a comparison fails. It is found through the
// namespace of its argument, so it has to stay in zarvo and outside the unnamed namespace below.
void PrintTo(const OssiaChat::Reply& reply, std::ostream* out)
{
    *out << "text " << reply.text.value_or(QStringLiteral("(none)")).toStdString() << ", error "
         << reply.errorCode.value_or(QStringLiteral("(none)")).toStdString();
}

namespace {

using namespace std::chrono_literals;
using test::ChatReply;

// This and error() build the two forms a reply takes, with exactly one of the two fields set.
OssiaChat::Reply answer(const QString& text)
{
    return { text, std::nullopt };
}

OssiaChat::Reply error(const QString& code)
{
    return { std::nullopt, code };
}

class OssiaChatTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so a server that did not start is
        // reported once, as itself.
        ASSERT_EQ(m_server.startError(), QString());
        Preferences::setValue(QStringLiteral("zarvo.development.trustedCAFile"), m_server.caCertificatePath());
        m_policy.enabled = true;
        m_policy.token = QStringLiteral("tok-1");
        m_policy.server = QStringLiteral("https://") + m_server.host();
    }

    // Turns the callback into a blocking call by waiting until a reply has been stored. The lock
    // covers every access to the result because the callback may run on another thread.
    OssiaChat::Reply send(const QString& connectionID = {}, const QString& modelID = {})
    {
        std::optional<OssiaChat::Reply> result;
        std::mutex lock;
        m_chat.send(m_messages, connectionID, modelID, m_policy, [&](const OssiaChat::Reply& reply) {
            std::lock_guard guard(lock);
            result = reply;
        });
        EXPECT_TRUE(test::waitUntil([&] {
            std::lock_guard guard(lock);
            return result.has_value();
        }));
        std::lock_guard guard(lock);
        // If no reply came, the made-up code "no reply" matches none of the expected values, so
        // the comparison in the test fails as well.
        return result.value_or(error(QStringLiteral("no reply")));
    }

    test::ManagementServer m_server;
    // Counts the client's requests for a fresh policy. It is atomic because the callback may run
    // on a thread other than the one that reads it.
    std::atomic<int> m_policyRequests { 0 };
    OssiaChat m_chat { [this] { ++m_policyRequests; } };
    OssiaPolicyRecord m_policy;
    QList<OssiaMessage> m_messages { { QStringLiteral("user"), QStringLiteral("Is my disk full?") },
        { QStringLiteral("assistant"), QStringLiteral("No.") }, { QStringLiteral("user"), QStringLiteral("Sure?") } };
};

TEST_F(OssiaChatTest, send_postsTheConversationWithTheBearerToken)
{
    // Slashes at the end of the server address must be dropped; the recorded path below starts
    // with a single one.
    m_policy.server = *m_policy.server + QStringLiteral("///");
    m_policy.defaultConnectionID = QStringLiteral("default-conn");
    m_policy.defaultModelID = QStringLiteral("default-model");
    // The connection is left empty and so falls back to default-conn, while the model given here
    // wins over default-model.
    EXPECT_EQ(send(QString(), QStringLiteral("deep")), answer(QStringLiteral("hello")));

    const QList<test::HttpRequestRecord> requests = m_server.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/api/v1/client/ossia/chat");
    EXPECT_EQ(requests[0].headers.value("authorization"), "Bearer tok-1");
    EXPECT_EQ(requests[0].headers.value("content-type"), "application/json");
    // The body is compared as text, which fixes the order of the keys as well as their values.
    EXPECT_EQ(requests[0].body,
        R"({"messages":[{"role":"user","content":"Is my disk full?"},{"role":"assistant","content":"No."},)"
        R"({"role":"user","content":"Sure?"}],"connection_id":"default-conn","model_id":"deep"})");

    // With neither an argument nor a default, both ids are sent as empty strings. A missing key
    // would read as undefined and not equal the string expected here.
    m_policy.defaultConnectionID.reset();
    m_policy.defaultModelID.reset();
    send();
    const QJsonObject body = m_server.requests().value(1).jsonBody();
    EXPECT_EQ(body.value(QStringLiteral("connection_id")), QJsonValue(QString()));
    EXPECT_EQ(body.value(QStringLiteral("model_id")), QJsonValue(QString()));
    EXPECT_EQ(m_policyRequests, 0);
}

TEST_F(OssiaChatTest, send_mapsEveryReplyToAnAnswerOrACode)
{
    // A code in the body of a failed request is passed on; without one, 401 becomes invalid_token
    // and other statuses request_failed. Only a 401 asks for a new policy. In a 200 stream an
    // error event that has a code wins even after a message, one without a code is ignored, and of
    // several messages the first counts.
    const struct
    {
        const char* name;
        ChatReply reply;
        OssiaChat::Reply expected;
        int policyRequests;
    } cases[] = {
        { "401 with a code", { 401, R"({"detail":{"code":"version_mismatch"}})" }, error("version_mismatch"), 1 },
        { "401 empty", { 401, "" }, error("invalid_token"), 1 },
        { "403 empty", { 403, "" }, error("request_failed"), 0 },
        { "403 with a code", { 403, R"({"detail":{"code":"model_not_allowed"}})" }, error("model_not_allowed"), 0 },
        { "500", { 500, "" }, error("request_failed"), 0 },
        { "redirect not followed", { 302, "", 0, false, "/api/v1/client/addpreregistration" }, error("request_failed"),
            0 },
        { "error beats message",
            { 200, "event: message\ndata: {\"text\":\"hi\"}\n\nevent: error\ndata: {\"code\":\"rate_limited\"}\n\n" },
            error("rate_limited"), 0 },
        { "error without code ignored",
            { 200, "event: error\ndata: {}\n\nevent: message\ndata: {\"text\":\"hi\"}\n\n" }, answer("hi"), 0 },
        { "first message only",
            { 200, "event: message\ndata: {\"text\":\"one\"}\n\nevent: message\ndata: {\"text\":\"two\"}\n\n" },
            answer("one"), 0 },
        { "CRLF line ends", { 200, "event: message\r\ndata: {\"text\":\"crlf\"}\r\n\r\n" }, answer("crlf"), 0 },
        { "CR line ends", { 200, "event: message\rdata: {\"text\":\"cr\"}\r\r" }, answer("cr"), 0 },
        { "chunked", { 200, "event: message\ndata: {\"text\":\"in two parts\"}\n\n", 0, true }, answer("in two parts"),
            0 },
        { "no message", { 200, "event: ping\ndata: {}\n\n" }, error("request_failed"), 0 },
        { "no space after the colon", { 200, "event:message\ndata: {\"text\":\"x\"}\n\n" }, error("request_failed"),
            0 },
        { "data an array", { 200, "event: message\ndata: [\"x\"]\n\n" }, error("request_failed"), 0 },
        { "not an event stream", { 200, "plain words" }, error("request_failed"), 0 },
        { "over 8 MiB", { 200, "event: message\ndata: {\"text\":\"" + QByteArray(9 * 1024 * 1024, 'a') + "\"}\n\n" },
            error("request_failed"), 0 },
    };
    // Neither counter is reset between rows, so the expected total is summed up too: it reaches 2
    // after the two 401 rows and must stay there.
    int policyRequests = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.setChatReply(c.reply);
        const qsizetype before = m_server.requests().size();
        EXPECT_EQ(send(), c.expected);
        policyRequests += c.policyRequests;
        EXPECT_EQ(m_policyRequests, policyRequests);
        // Exactly one more request per row shows that failures are not retried and that the
        // redirect is not followed.
        EXPECT_EQ(m_server.requests().size(), before + 1);
    }
}

TEST_F(OssiaChatTest, send_failsWithoutTouchingTheNetworkWhenThePolicyForbidsIt)
{
    m_policy.enabled = false;
    EXPECT_EQ(send(), error("access_disabled"));
    EXPECT_EQ(m_policyRequests, 0);

    // Each step repairs the condition before it, so that only one thing forbids the call at a
    // time.
    m_policy.enabled = true;
    m_policy.token = QString();
    EXPECT_EQ(send(), error("invalid_token"));
    // An empty token counts as a reason to fetch the policy again, just like a 401 from the
    // server, whereas disabled access does not.
    EXPECT_EQ(m_policyRequests, 1);

    m_policy.token = QStringLiteral("tok-1");
    // Plain http is refused before anything is sent, so the token does not travel unencrypted.
    m_policy.server = QStringLiteral("http://") + m_server.host();
    EXPECT_EQ(send(), error("request_failed"));
    // Checked once at the end, this covers all three refusals.
    EXPECT_TRUE(m_server.requests().isEmpty());
}

TEST_F(OssiaChatTest, send_tellsATimeoutFromAnUnreachableServer)
{
    // The limit has to run out well before the server's answer arrives, otherwise the text "late"
    // would come back instead of the timeout.
    m_chat.setTimeLimitForTesting(300ms);
    m_server.setChatReply({ 200, "event: message\ndata: {\"text\":\"late\"}\n\n", 5000 });
    EXPECT_EQ(send(), error("timeout"));

    // Listening briefly gets a free port from the system. The number must be read before close(),
    // after which nothing listens there and the connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    m_policy.server = QStringLiteral("https://127.0.0.1:%1").arg(port);
    EXPECT_EQ(send(), error("unreachable"));
}

// Does without the fixture on purpose, because its SetUp would store the CA certificate as trusted
// and the connection would succeed.
TEST(OssiaChatTrust, send_refusesAServerWhoseAuthorityIsNotTrusted)
{
    test::ManagementServer server;
    ASSERT_EQ(server.startError(), QString());
    OssiaChat chat { [] {} };
    OssiaPolicyRecord policy;
    policy.enabled = true;
    policy.token = QStringLiteral("tok-1");
    policy.server = QStringLiteral("https://") + server.host();
    std::atomic<bool> done = false;
    OssiaChat::Reply result;
    chat.send({ { QStringLiteral("user"), QStringLiteral("hi") } }, {}, {}, policy, [&](const OssiaChat::Reply& reply) {
        // The result is written before the flag is set. The test reads it only after seeing the
        // flag, so the order makes the plain variable usable across threads.
        result = reply;
        done = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return done.load(); }));
    EXPECT_EQ(result, error("unreachable"));
    // The connection fails during the TLS handshake, so neither the token nor the conversation
    // reaches the server.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(OssiaErrorTextTest, describe_givesEachCodeItsSentence)
{
    const QString generic = QStringLiteral("Something went wrong answering that. Try again.");
    const QString modelGone = QStringLiteral("The selected AI model is no longer available.");
    // A missing, empty or unknown code gets the same general sentence as request_failed, so a code
    // added on the server later still yields readable text. The two codes for a connection or
    // model that is not allowed share one sentence.
    const struct
    {
        std::optional<QString> code;
        QString sentence;
    } cases[] = {
        { std::nullopt, generic },
        { QString(), generic },
        { QStringLiteral("request_failed"), generic },
        { QStringLiteral("something_new"), generic },
        { QStringLiteral("connection_not_allowed"), modelGone },
        { QStringLiteral("model_not_allowed"), modelGone },
        { QStringLiteral("access_disabled"),
            QStringLiteral("OSSIA has been turned off for your account by your organisation.") },
        { QStringLiteral("timeout"), QStringLiteral("That took too long to answer. Try asking again.") },
        { QStringLiteral("unreachable"),
            QStringLiteral("Could not reach your organisation. Check your connection and try again.") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code.value_or(QStringLiteral("(none)")).toStdString());
        EXPECT_EQ(OssiaErrorText::describe(c.code), c.sentence);
    }
}

} // namespace
} // namespace zarvo
