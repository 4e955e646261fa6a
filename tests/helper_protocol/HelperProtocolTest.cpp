#include "ZarvoHelperProtocol/HelperProtocol.h"
#include "ZarvoClient/Backend/HelperClient/HelperReplies.h"
#include "ZarvoHelperProtocol/HelperError.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using namespace std::chrono_literals;

TEST(HelperProtocolTest, MethodsKeepTheirOrderSelectorsAndTimeLimits)
{
    struct Expected
    {
        const char* selector;
        std::optional<std::chrono::milliseconds> limit;
    };
    const Expected expected[] = {
        { "pingWithReply:", 5s },
        { "restartForUpdateWithReply:", 10s },
        { "containProcessWithPid:action:startTime:withReply:", 20s },
        { "startOpenVPNWithConfigPath:logPath:device:devType:openvpnPath:withReply:", std::nullopt },
        { "stopOpenVPNWithReply:", std::nullopt },
        { "openVPNStatusWithReply:", 5s },
        { "forceResetWithReply:", 60s },
        { "readLogWithPath:lines:withReply:", std::nullopt },
        { "setLaunchAtLoginWithEnabled:withReply:", std::nullopt },
        { "uninstallWithReply:", 300s },
        { "installPackageWithPath:withReply:", 60s },
        { "wazuhStatusWithReply:", 30s },
        { "wazuhServiceWithAction:withReply:", 120s },
        { "wazuhSetManagerWithAddress:withReply:", 120s },
        { "wazuhImportKeyWithKey:withReply:", 90s },
        { "wazuhEnrollWithManager:agentName:password:withReply:", std::nullopt },
        { "wazuhInstallWithPackagePath:withReply:", 900s },
        { "wazuhUninstallWithReply:", 120s },
        { "setTunnelServiceWithEnabled:withReply:", 120s },
    };
    ASSERT_EQ(helperMethods().size(), std::size(expected));
    for (qsizetype index = 0; index < helperMethods().size(); ++index) {
        SCOPED_TRACE(expected[index].selector);
        const HelperMethodInfo& info = helperMethods()[index];
        EXPECT_EQ(static_cast<qsizetype>(info.method), index);
        EXPECT_STREQ(info.selector, expected[index].selector);
        EXPECT_EQ(info.timeLimit, expected[index].limit);
        // Every argument of the selector is on the wire.
        EXPECT_EQ(QString(info.selector).count(':') - 1, info.arguments.size());
    }
}

TEST(HelperProtocolTest, DecodesOnlyWellFormedRequests)
{
    struct Case
    {
        const char* frame;
        std::optional<HelperRequestError::Code> error;
    };
    const Case cases[] = {
        { R"({"id": 1, "method": "ping"})", std::nullopt },
        { R"({"id": 2, "method": "ping", "arguments": {}})", std::nullopt },
        { R"({"id": 3, "method": "containProcess", "arguments": {"pid": -2147483648, "action": "kill"}})",
            std::nullopt },
        { R"({"id": 3, "method": "containProcess", "arguments": {"pid": 2147483648, "action": "kill"}})",
            HelperRequestError::Code::invalidArguments },
        { R"({"id": 3, "method": "containProcess", "arguments": {"pid": 7, "action": "kill", "startTime": 912}})",
            std::nullopt },
        { R"({"id": 3, "method": "containProcess", "arguments": {"pid": 7, "action": "kill", "startTime": "912"}})",
            HelperRequestError::Code::invalidArguments },
        { R"({"id": 3, "method": "containProcess", "arguments": {"pid": 7, "action": "kill", "start": 912}})",
            HelperRequestError::Code::invalidArguments },
        { R"({"id": 4, "method": "readLog", "arguments": {"path": "/x", "lines": 1.5}})",
            HelperRequestError::Code::invalidArguments },
        { R"({"id": 5, "method": "ping", "arguments": {"extra": 1}})", HelperRequestError::Code::invalidArguments },
        { R"({"id": 6, "method": "ping", "arguments": []})", HelperRequestError::Code::invalidArguments },
        { R"({"id": 7, "method": "pingWithReply:"})", HelperRequestError::Code::unknownMethod },
        { R"({"method": "ping"})", HelperRequestError::Code::missingId },
        { R"({"id": -1, "method": "ping"})", HelperRequestError::Code::missingId },
        { R"({"id": "1", "method": "ping"})", HelperRequestError::Code::missingId },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.frame);
        const auto call = decodeHelperRequest(QJsonDocument::fromJson(testCase.frame).object());
        if (testCase.error) {
            ASSERT_FALSE(call.has_value());
            EXPECT_EQ(call.error().code, *testCase.error);
        } else {
            EXPECT_TRUE(call.has_value());
        }
    }
}

TEST(HelperProtocolTest, RequestsAndRepliesSurviveTheWire)
{
    const QJsonObject arguments { { "path", "/a b/ü.pkg" } };
    const auto call = decodeHelperRequest(encodeHelperRequest(41, HelperMethod::installPackage, arguments));
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->id, 41u);
    EXPECT_EQ(call->method, HelperMethod::installPackage);
    EXPECT_EQ(call->arguments, arguments);

    // A log's tail as the message: every character JSON escapes, and text beyond ASCII.
    const HelperReply sent { 0, QString::fromUtf8("line \"one\"\\\n\ttab \x01\x1f\r\nü €\n") };
    const auto frame = encodeHelperReply(41, sent);
    ASSERT_TRUE(frame.has_value());
    FrameReader reader;
    reader.append(*frame);
    const auto read = reader.next();
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(reader.pending(), 0);
    const auto reply = decodeHelperReply(**read);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->first, 41u);
    EXPECT_EQ(reply->second, sent);
    // A reply past a frame is refused, never cut.
    EXPECT_EQ(encodeHelperReply(41, 0, QByteArray(maxFrameSize, 'x')),
        std::unexpected(FrameError { FrameError::Code::tooLarge }));
}

// A log's tail in a reply: the longest tail of whole lines whose escaped form fits one frame, read back through the
// wire's frame reader.
TEST(HelperProtocolTest, ALinesReplyCarriesTheLongestTailOfWholeLinesThatFitsAFrame)
{
    const auto lines = [](const QByteArray& line, int count) {
        QByteArray text;
        for (int index = 0; index < count; ++index)
            text += QByteArray::number(index) + ' ' + line + '\n';
        return text;
    };
    struct Case
    {
        const char* name;
        QByteArray text;
        std::uint64_t id = 7;
        bool whole = false; // fits as it is
    };
    const Case cases[] = {
        { "300-byte lines, 5000 of them", lines(QByteArray(300, 'x'), 5000) },
        { "control characters, six bytes each once escaped", lines(QByteArray(300, '\x01'), 1000) },
        { "quotes, backslashes, tabs and carriage returns", lines(QByteArray("\"\\\t\r").repeated(75), 2000) },
        { "non-ASCII, sent as it is", lines(QStringLiteral("é€😀").toUtf8().repeated(30), 5000) },
        { "mixed, with the largest id", lines(QByteArray("a\x1f\"b\xc3\xa9\\").repeated(40), 5000), 9007199254740992 },
        { "a short log, whole", lines("short \x02 line", 3), 7, true },
        { "a last line without its break", lines(QByteArray(300, 'x'), 5000) + "last", 7 },
        { "empty lines", QByteArray(maxFrameSize + 10, '\n'), 7 },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto frame = encodeHelperLinesReply(testCase.id, 0, testCase.text);
        ASSERT_TRUE(frame.has_value());
        FrameReader reader;
        reader.append(*frame);
        const auto read = reader.next();
        ASSERT_TRUE(read.has_value() && read->has_value());
        const auto reply = decodeHelperReply(**read);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->first, testCase.id);
        const QByteArray message = reply->second.message.toUtf8();
        ASSERT_TRUE(testCase.text.endsWith(message));
        const qsizetype dropped = testCase.text.size() - message.size();
        EXPECT_EQ(dropped == 0, testCase.whole);
        if (dropped == 0)
            continue;
        // It starts a line, and the line before it would not fit.
        EXPECT_EQ(testCase.text[dropped - 1], '\n');
        const qsizetype before = dropped < 2 ? 0 : testCase.text.lastIndexOf('\n', dropped - 2) + 1;
        EXPECT_EQ(encodeHelperReply(testCase.id, 0, QByteArrayView(testCase.text).sliced(before)).error().code,
            FrameError::Code::tooLarge);
    }
}

TEST(HelperErrorTest, DescribesEveryFailure)
{
    struct Case
    {
        HelperError error;
        const char* text;
    };
    const Case cases[] = {
        { HelperError::protocolMismatch(9, 8),
            "The background service is running an older version (v9, expected v8). It needs to be restarted — use "
            "Install in Settings, under Permissions." },
        { HelperError::notInstalled(),
            "The Zarvo background service is not installed. Endpoint security cannot be installed until it is." },
        { HelperError::refused("helper_not_installed"),
            "The Zarvo background service is not installed. Endpoint security cannot be installed until it is." },
        { HelperError::notRunning(),
            "The Zarvo background service is not running. Install it from Settings, under Permissions." },
        { HelperError::permissionDenied(),
            "This app is not allowed to use the Zarvo background service. Reinstall Zarvo Client." },
        { HelperError::refused("path_outside_sandbox"),
            "That path is outside Zarvo Client's own directory and was refused." },
        { HelperError::refused("package_untrusted"),
            "The downloaded package failed its signature check and was not installed." },
        { HelperError::refused("package_wrong_signer"),
            "The downloaded package failed its signature check and was not installed." },
        { HelperError::refused("no_server_block"),
            "The security agent's configuration has no manager block to update." },
        { HelperError::refused("symlink_redirect"), "The VPN connection could not be started (symlink_redirect)." },
        { HelperError::refused("Path_Outside_Sandbox"),
            "The VPN connection could not be started (Path_Outside_Sandbox)." },
        { HelperError::refused("helper_timeout"), "The VPN connection could not be started (helper_timeout)." },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        EXPECT_EQ(testCase.error.description(), QString::fromUtf8(testCase.text));
    }
}

TEST(HelperErrorTest, JudgesConnectionFailuresByTheirText)
{
    struct Case
    {
        const char* text;
        HelperError expected;
    };
    const Case cases[] = {
        { "Permission denied", HelperError::permissionDenied() },
        { "PERMISSION denied: no such client", HelperError::permissionDenied() },
        { "permission denied: client is not signed: /tmp/x", HelperError::permissionDenied() },
        { "permission denied: namespaced_client: the client runs in a user or pid namespace of its own",
            HelperError::refused("namespaced_client") },
        { "No such file or directory", HelperError::notInstalled() },
        { "Could not connect", HelperError::notInstalled() },
        { "Connection refused", HelperError::notRunning() },
        { "The connection to the helper was interrupted", HelperError::notRunning() },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        EXPECT_EQ(HelperError::fromConnectionFailure(testCase.text), testCase.expected);
    }
}

TEST(HelperRepliesTest, ReadsTheProtocolVersion)
{
    const std::pair<QString, long long> cases[] = {
        { "8", 8 },
        { "08", 8 },
        { "+8", 8 },
        { "8 \t", 8 },
        { QString::fromUtf8("\u00a08\u2003"), 8 },
        { "8\n", 0 },
        { "8.0", 0 },
        { "", 0 },
        { "-", 0 },
        { "-7", -7 },
        { "x8", 0 },
        { "99999999999999999999", 0 },
    };
    for (const auto& [message, version] : cases) {
        SCOPED_TRACE(qPrintable(message));
        EXPECT_EQ(HelperReplies::protocolVersion(message), version);
    }
}

TEST(HelperRepliesTest, ReadsTheTunnelStatus)
{
    const std::pair<const char*, HelperTunnelStatus> cases[] = {
        { "running|1194|4242", { true, 1194, 4242 } },
        { "running|x|7", { true, 0, 7 } },
        { "stopped|0|0", { false, 0, 0 } },
        { "RUNNING|1|2", { false, 1, 2 } },
        { "running|1194", { false, 0, 0 } },
        { "running||4242", { false, 0, 0 } },
        { "running| 1|2", { true, 0, 2 } },
    };
    for (const auto& [message, status] : cases) {
        SCOPED_TRACE(message);
        EXPECT_EQ(HelperReplies::tunnelStatus(message), status);
    }
}

} // namespace
} // namespace zarvo
