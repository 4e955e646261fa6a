#include "ZarvoClient/Backend/Connection/VPNClassifier.h"
#include "TestSupport.h"
#include "ZarvoClient/Core/VPNSession.h"
#include "ZarvoFoundation/Clock.h"
#include "ZarvoTunnelKit/TunnelEventLog.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace zarvo;

namespace {

std::optional<QString> s(const char* text)
{
    return QString::fromUtf8(text);
}

constexpr std::nullopt_t none = std::nullopt;

LogClassification outcome(const char* status, std::optional<QString> issue, std::optional<QString> action,
    std::optional<QString> socket, std::optional<Severity> severity, std::optional<QString> message)
{
    return { QString::fromLatin1(status), issue, action, socket, severity, message };
}

// The outcomes as users and the connection runtime see them.
const QString certificateInvalid = QStringLiteral("The certificate is invalid. Trying to fetch new cert...");
const LogClassification authFailed = outcome("ERROR", s("AUTH FAILED"), s("kill_and_disconnect"), s("auth failed"),
    Severity::error, s("Authentication failed. For more information, please contact your network admin."));
const LogClassification connected = outcome(
    "CONNECTED", none, s("connected"), s("connected successfully"), Severity::success, s("Connection successful."));
const LogClassification disconnected = outcome("DISCONNECTED", none, none, none, none, none);
const LogClassification managementPort = outcome("ERROR-ASSERTION", s("Something went wrong, please try again later."),
    s("increment_port"), none, Severity::warning,
    s("The connection had some problems relative to the management port. Attempting to clean up and retrying."));
const LogClassification reestablishedWhileConnecting = outcome("CONNECTED", none, s("reconnected"), none,
    Severity::success, s("The connection to the server was lost but has now been re-established."));
const LogClassification reestablishedQuietly = outcome("CONNECTED", none, s("reconnected"), none, none, none);
const LogClassification connecting = outcome("CONNECTING", s("Connecting"), none, none, none, none);
LogClassification tlsTrouble(const char* line)
{
    return outcome("ERROR", s(line), s("send_signal"), none, Severity::error,
        s("The connection had an issue with the TLS connection. Please try again later."));
}
LogClassification passwordRejected(const char* line)
{
    return outcome("ERROR", s(line), s("send_signal_dc"), none, Severity::error,
        s("The connection had an issue with the TLS connection. Please try again later."));
}
const LogClassification fatal = outcome("ERROR", s("See logs for details."), none, none, Severity::error,
    s("Something unexpected happened that made the connection impossible. Please "
      "contact your network administrator for help."));
const LogClassification noCAFile = outcome("DISCONNECTED", none, s("kill_no_ca"), none, Severity::error,
    s("The certificate was not able to be loaded. Please contact your network administrator for help."));
const LogClassification unreachableTickIdle
    = outcome("DISCONNECTED", none, s("server_unreachable_tick"), none, none, none);
const LogClassification unreachableTickConnecting
    = outcome("CONNECTING", s("Connecting"), s("server_unreachable_tick"), none, none, none);
const LogClassification retry = outcome("CONNECTING", s("Connecting"), s("retry"), none, none, none);
const LogClassification weakCA = outcome("ERROR", certificateInvalid, s("kill_and_disconnect"), s("CA md too weak"),
    Severity::error, s("This certificate seems to be invalid. The CA is considered too weak or might be revoked."));
const LogClassification handshake = outcome("ERROR", certificateInvalid, s("kill_and_disconnect_pipe"),
    s("TLS handshake failed"), Severity::error, s("Failed to connect due to a TLS handshake error."));
const LogClassification unknownCA = outcome("ERROR", certificateInvalid, s("kill_and_disconnect"), s("unknown CA"),
    Severity::error, s("This certificate seems to be invalid. The CA is considered unknown."));
const LogClassification codeRejected
    = outcome("ERROR", s("AUTH FAILED"), s("kill_and_disconnect_pipe"), s("auth_failed"), Severity::error,
        s("Authentication failed. Either you inserted the wrong MFA code or this configuration was changed "
          "by the Zarvo Client administrator."));
const LogClassification gatewayUnreachable
    = outcome("ERROR", s("Gateway unreachable."), s("kill_and_disconnect"), s("unreachable"), Severity::error,
        s("The VPN gateway did not answer. It may be switched off, or the connection may be blocked between "
          "here and it."));
const LogClassification serverSilent
    = outcome("ERROR", s("Server did not answer."), s("kill_and_disconnect"), s("unreachable"), Severity::error,
        s("The VPN server did not answer. Check that this computer is connected to the network, or ask your network "
          "administrator whether the VPN server is running."));
const LogClassification countAttemptIdle = outcome("DISCONNECTED", none, s("increment_abort"), none, none, none);
const LogClassification giveUp = outcome("ERROR", none, s("kill_abort"), s("invalid"), Severity::warning,
    s("The connection was unsuccessful. The certificate might be invalid or it was revoked by the network "
      "admin."));
const LogClassification invalidCertificate
    = outcome("INVALID", certificateInvalid, s("kill_and_disconnect"), s("invalid"), Severity::error,
        s("This certificate seems to be invalid. Attempted to fetch a new certificate for this user."));

QStringList split(const char* text)
{
    return QString::fromUtf8(text).split(QLatin1Char('\n'));
}

struct StateFacts
{
    bool isConnecting = false;
    int reconnectCount = 0;
};

struct Case
{
    const char* name;
    QStringList lines;
    StateFacts state;
    LogClassification expected;
};

LogClassification classifyWith(const QStringList& lines, const StateFacts& facts)
{
    return VPNClassifier::classify(lines, AttemptFacts { facts.isConnecting, facts.reconnectCount, 0 });
}

void runCases(std::initializer_list<Case> cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classifyWith(c.lines, c.state), c.expected);
    }
}

// The first `count` lines of a recorded openvpn log (all of it for -1).
QStringList openvpnLog(const char* file, int count = -1)
{
    QFile log(QStringLiteral(VPN_FIXTURES "/openvpn/") + QString::fromLatin1(file));
    EXPECT_TRUE(log.open(QIODevice::ReadOnly)) << file;
    QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
    if (lines.last().isEmpty())
        lines.removeLast();
    return count < 0 ? lines : lines.mid(0, count);
}

QStringList filler(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(QStringLiteral("Data Channel: cipher 'AES-256-GCM', peer-id: 0"));
    return lines;
}

} // namespace

TEST(VPNClassifier, readsRealOpenVPNLogs)
{
    runCases({
        { "connected", openvpnLog("connected.log", 20), {}, connected },
        { "connected, then stopped", openvpnLog("connected.log"), {}, disconnected },
        { "tcp refused, transport line before the refusal", openvpnLog("tcp-refused.log", 10), {},
            unreachableTickIdle },
        { "tcp refused while connecting", openvpnLog("tcp-refused.log", 10), { true, 0 }, unreachableTickConnecting },
        { "tcp refused, restart", openvpnLog("tcp-refused.log", 12), { true, 0 }, gatewayUnreachable },
        { "tcp refused, retries used up", openvpnLog("tcp-refused.log"), { true, 0 }, fatal },
        { "udp sent, no answer yet", openvpnLog("udp-no-answer.log", 11), {}, unreachableTickIdle },
        { "udp handshake timed out", openvpnLog("udp-no-answer.log", 13), {},
            tlsTrouble(
                "2026-12-14 08:30:51 TLS Error: TLS key negotiation failed to occur within 3 seconds (check your "
                "network connectivity)") },
        { "udp restart after the handshake timed out", openvpnLog("udp-no-answer.log", 16), {}, serverSilent },
        { "untrusted server CA, restart", openvpnLog("unknown-ca.log", 19), {}, handshake },
        { "untrusted server CA, then a timeout", openvpnLog("unknown-ca.log", 32), {}, handshake },
        { "missing CA file", openvpnLog("missing-ca-file.log"), {}, disconnected },
        { "unknown option", openvpnLog("bad-option.log"), {}, disconnected },
    });
}

TEST(VPNClassifier, everyRuleAndOutcome)
{
    const QStringList restartAlone = split("RESOLVE 192.0.2.1\nRestart pause, 5 second(s)");
    runCases({
        { "empty, idle", {}, {}, disconnected },
        { "empty, connecting", {}, { true, 0 }, connecting },
        { "auth failed in session despite newer line", split("AUTH_FAILED\nauth-failure\nWAIT"), {}, authFailed },
        { "auth failed before the last termination does not count",
            split("AUTH_FAILED\nConnection terminated\nCONNECTING"), {}, connecting },
        { "auth-failure alone", split("auth-failure: bad code"), {}, authFailed },
        { "completed", split("CONNECTING\nInitialization Sequence Completed"), {}, connected },
        { "auth failure after a success in the same session",
            split("AUTH_FAILED\nInitialization Sequence Completed\nAUTH_FAILED"), {}, authFailed },
        { "assertion", split("Assertion failed at manage.c:123"), {}, managementPort },
        { "terminal keyword", split("Initialization Sequence Completed\nSIGTERM[hard,] received, process exiting"), {},
            disconnected },
        { "route deletion", split("Route deletion via IPAPI failed"), {}, disconnected },
        { "connecting keyword", split("CONNECTING"), {}, connecting },
        { "assign ip after a success is a re-established session",
            split("Initialization Sequence Completed\nWAIT\nASSIGN_IP 10.8.0.2"), { true, 0 },
            reestablishedWhileConnecting },
        { "re-established while idle stays quiet", split("CONNECTED\nASSIGN_IP 10.8.0.2"), {}, reestablishedQuietly },
        { "TLS error", split("  TLS Error: connection reset\t"), {}, tlsTrouble("TLS Error: connection reset") },
        { "connection reset", split("read: connection reset by peer"), {},
            tlsTrouble("read: connection reset by peer") },
        { "password rejected, fifth-newest line",
            split(
                "client connection rejected after 3 failed password attempts\nPUSH: foo\nWAIT x\nECHO y\nGET_CONFIG z"),
            {}, passwordRejected("GET_CONFIG z") },
        { "rejected line as fourth-newest does nothing",
            split("PUSH\nclient connection rejected after 3 failed password attempts\nWAIT x\nECHO y\nGET_CONFIG z"),
            {}, disconnected },
        { "fatal alone", split("Exiting due to fatal error"), {}, fatal },
        { "fatal after assertion", split("Assertion failed\nExiting due to fatal error"), {}, managementPort },
        { "fatal after CA load failure", split("Cannot load CA certificate file /x/ca.crt\nExiting due to fatal error"),
            {}, noCAFile },
        { "openvpn gave up at start, in the tunnel log's own line",
            split("Wed Dec 16 05:08:50 2026 OpenVPN could not start: Options error: --dev bogus; bad"), {},
            { QStringLiteral("ERROR"), QStringLiteral("OpenVPN could not start: Options error: --dev bogus; bad"),
                QStringLiteral("kill_and_disconnect"), QStringLiteral("start failed"), Severity::error,
                QStringLiteral("OpenVPN could not start the connection: Options error: --dev bogus; bad. Send this "
                               "message to your network administrator, who can correct the profile or this "
                               "computer's OpenVPN.") } },
        { "udp transport with routing loop", split("drop tun packet\nUDPv4 link remote: [AF_INET]192.0.2.1:1194"), {},
            retry },
        { "tcp transport", split("Attempting to establish TCP connection with [AF_INET]192.0.2.1:443"), {},
            unreachableTickIdle },
        { "restart, weak CA", split("VERIFY ERROR: CA md too weak\nTLS handshake failed\nRestart pause, 5 second(s)"),
            {}, weakCA },
        { "restart, handshake", split("TLS handshake failed\nRestart pause, 5 second(s)"), {}, handshake },
        { "restart, unknown CA", split("VERIFY ERROR: unknown CA\nRestart pause, 5 second(s)"), {}, unknownCA },
        { "restart, code rejected", split("PUSH_REPLY\nauth-failure\nConnection terminated\nWAIT\nRestart pause"), {},
            codeRejected },
        { "restart, unreachable", split("Server poll timeout, restarting\nRestart pause, 5 second(s)"), {},
            gatewayUnreachable },
        { "restart while reconnecting counts the attempt", split("RECONNECTING\nRestart pause, 5 second(s)"),
            { false, 2 }, countAttemptIdle },
        { "restart while reconnecting gives up at three", split("RECONNECTING\nRestart pause, 5 second(s)"),
            { false, 3 }, giveUp },
        { "restart after a routing loop", split("Recursive routing detected, drop\nRestart pause, 5 second(s)"), {},
            retry },
        { "restart after EKU validation", split("Validating certificate extended key usage\nRestart pause"), {},
            retry },
        { "restart alone", restartAlone, {}, invalidCertificate },
        { "nothing of note", split("WAIT\nGET_CONFIG"), {}, disconnected },
    });
}

// openvpn 2.6 ends a handshake that got no answer with the same "TLS handshake failed" as one whose certificate was
// refused; only the lines before it tell the silent server from the certificate.
TEST(VPNClassifier, silentServer_isNoCertificateFault)
{
    const char* timeout = "TLS Error: TLS key negotiation failed to occur within 60 seconds (check your network "
                          "connectivity)";
    const auto restartAfter = [&](std::initializer_list<const char*> lines) {
        QStringList log;
        for (const char* line : lines)
            log.append(QString::fromUtf8(line));
        log.append(QStringLiteral("TLS Error: TLS handshake failed"));
        log.append(QStringLiteral("SIGUSR1[soft,tls-error] received, process restarting"));
        log.append(QStringLiteral("Restart pause, 5 second(s)"));
        return log;
    };
    runCases({
        { "timeout alone", restartAfter({ "UDPv4 link remote: [AF_INET]192.0.2.1:1194", timeout }), {}, serverSilent },
        { "timeout after refused packets", restartAfter({ "read UDPv4 [ECONNREFUSED]: Connection refused", timeout }),
            {}, serverSilent },
        { "tunnel log of a timeout", split((std::string(timeout) + "\nRestart pause, 5 second(s)").c_str()), {},
            serverSilent },
        { "verify error", restartAfter({ "VERIFY ERROR: depth=0, error=certificate has expired: CN=server" }), {},
            handshake },
        { "verify error, then a timeout on the next try",
            restartAfter({ "VERIFY ERROR: depth=1, error=self-signed certificate in certificate chain", timeout }), {},
            handshake },
        { "certificate verify failed",
            restartAfter({ "OpenSSL: error:0A000086:SSL routines::certificate verify failed:" }), {}, handshake },
        { "unknown CA", restartAfter({ "VERIFY ERROR: unknown CA", timeout }), {}, handshake },
        { "weak CA", restartAfter({ "VERIFY ERROR: CA md too weak", timeout }), {}, weakCA },
        { "extended key usage", restartAfter({ "Validating certificate extended key usage", timeout }), {}, handshake },
        { "TLS version refused", restartAfter({ "TLS Error: could not negotiate the required TLS version", timeout }),
            {}, handshake },
        { "handshake failed without a timeout", restartAfter({}), {}, handshake },
    });
}

// The tunnel service's log of a server that answered (its AUTH state, its fatal alert) and then refused the client's
// certificate, against one that never answered: only the silent one reads as "did not answer".
TEST(VPNClassifier, serverThatAnsweredThenRefused_keepsTheCertificateText)
{
    const auto timedOutAfter = [](const char* lines) {
        return split(lines)
            + split("TLS Error: TLS key negotiation failed to occur within 60 seconds (check your network "
                    "connectivity)\nRestart pause, 5 second(s)");
    };
    runCases({
        { "silent server", timedOutAfter("CONNECTING\nWAIT"), {}, serverSilent },
        { "silent server, a forged socket error on the way",
            timedOutAfter("CONNECTING\nWAIT\nTransport Error: Connection refused"), {}, serverSilent },
        { "an AUTH_PENDING word is no AUTH state", timedOutAfter("CONNECTING\nWAIT\nAUTH_PENDING"), {}, serverSilent },
        { "server reached the AUTH state, then timed out", timedOutAfter("CONNECTING\nWAIT\nAUTH"), {}, handshake },
        { "after the AUTH state, a forged socket error is no unreachable gateway",
            timedOutAfter("CONNECTING\nWAIT\nAUTH\nTransport Error: Connection refused"), {}, handshake },
        { "the server's fatal alert in openvpn's log",
            timedOutAfter("UDPv4 link remote: [AF_INET]192.0.2.1:1194\nOpenSSL: error:0A000418:SSL "
                          "routines::tlsv1 alert unknown ca"),
            {}, handshake },
    });
}

// A socket error while connecting is written as what it is; alone it neither ends nor restarts the attempt.
TEST(VPNClassifier, socketErrorWhileConnecting_endsNothing)
{
    runCases({
        { "after the transport line",
            split("CONNECTING\nUDPv4 link remote: [AF_INET]192.0.2.1:1194\nTransport "
                  "Error: Connection refused"),
            { true, 0 }, unreachableTickConnecting },
        { "after the AUTH state", split("CONNECTING\nWAIT\nAUTH\nTransport Error: Connection refused"), { true, 0 },
            connecting },
    });
}

TEST(VPNClassifier, windowsBoundWhatTheScanSees)
{
    QStringList handshakeTooOld = split("TLS handshake failed");
    handshakeTooOld += filler(19);
    handshakeTooOld.append(QStringLiteral("Restart pause, 5 second(s)"));

    QStringList ekuTooOld = split("Validating certificate extended key usage");
    ekuTooOld += filler(9);
    ekuTooOld.append(QStringLiteral("Restart pause, 5 second(s)"));
    QStringList ekuInWindow = ekuTooOld.mid(1);
    ekuInWindow.prepend(filler(1).first());
    ekuInWindow[1] = QStringLiteral("Validating certificate extended key usage");

    QStringList reconnectingAt30 = split("RECONNECTING");
    reconnectingAt30 += filler(28);
    reconnectingAt30.append(QStringLiteral("Restart pause, 5 second(s)"));

    QStringList completedBeyondScan = split("Initialization Sequence Completed");
    completedBeyondScan += filler(20);

    runCases({
        { "handshake 21 lines back is outside the window", handshakeTooOld, {}, invalidCertificate },
        { "EKU 11 lines back is outside its window", ekuTooOld, {}, invalidCertificate },
        { "EKU 10 lines back is inside", ekuInWindow, {}, retry },
        { "RECONNECTING 30 lines back still counts", reconnectingAt30, { false, 0 }, countAttemptIdle },
        { "a success older than the scan window", completedBeyondScan, {}, disconnected },
    });
}

// "RECONNECTING" is no "CONNECTING", and "DISCONNECTED" no "CONNECTED": a session still reconnecting
// after an earlier disconnect must not read as re-established.
TEST(VPNClassifier, keywordsMatchWholeWordsOnly)
{
    runCases({
        { "reconnecting after a disconnect", split("DISCONNECTED\nWAIT\nRECONNECTING"), { true, 0 }, disconnected },
        { "reconnecting alone", split("RECONNECTING"), {}, disconnected },
        { "connecting after a disconnect", split("DISCONNECTED\nWAIT\nCONNECTING"), { true, 0 }, connecting },
        { "AUTH_PENDING is no AUTH", split("AUTH_PENDING"), {}, disconnected },
        { "AUTH as a word", split("MANAGEMENT: >STATE:1765700000,AUTH,,,,,,"), {}, connecting },
    });
}

TEST(VPNClassifier, successIsSuppressedUntilTheGivenMoment)
{
    const qint64 nowMs = 1'765'700'000'000;
    Clock::setForTesting([nowMs] { return QDateTime::fromMSecsSinceEpoch(nowMs); });
    AttemptFacts facts;
    const QStringList lines = split("CONNECTING\nInitialization Sequence Completed");

    facts.suppressSuccessUntilMs = nowMs + 1;
    EXPECT_EQ(VPNClassifier::classify(lines, facts), disconnected);
    facts.suppressSuccessUntilMs = nowMs;
    EXPECT_EQ(VPNClassifier::classify(lines, facts), connected);
    Clock::setForTesting({});
}

// The tunnel service writes these lines and the classifier reads them: one contract.
TEST(VPNClassifier, readsWhatTheTunnelEventLogWrites)
{
    struct EventCase
    {
        const char* name;
        const char* info;
        LogClassification expected;
    };
    // Certificate failures always carry "TLS handshake failed", which the restart search tests first.
    const EventCase cases[] = {
        { "CONNECTED", "", connected },
        { "DISCONNECTED", "", disconnected },
        { "INACTIVE_TIMEOUT", "", disconnected },
        { "AUTH_FAILED", "", authFailed },
        { "AUTH_FAILED", "bad code", authFailed },
        { "CERT_VERIFY_FAIL", "md too weak", weakCA },
        { "CERT_VERIFY_FAIL", "self signed certificate", handshake },
        { "CERT_VERIFY_FAIL", "bad EKU", handshake },
        { "CERT_VERIFY_FAIL", "expired", handshake },
        { "TLS_VERSION_MIN", "", handshake },
        { "RECONNECTING", "", countAttemptIdle },
        { "CLIENT_RESTART", "", countAttemptIdle },
        // A socket error alone (an ICMP error anyone can forge) is no restart and no verdict.
        { "TRANSPORT_ERROR", "Connection refused", disconnected },
        { "CONNECTION_TIMEOUT", "Server poll timeout", gatewayUnreachable },
        { "CONNECTION_TIMEOUT",
            "TLS key negotiation failed to occur within 60 seconds (check your network connectivity)", serverSilent },
        { "TUN_SETUP_FAILED", "no device", fatal },
        { "CONNECTING", "", connecting },
        { "ASSIGN_IP", "10.8.0.2", connecting },
        { "RESOLVE", "vpn.example", disconnected },
        { "WAIT", "", disconnected },
    };
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::LocalTime);
    for (const EventCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.info);
        QStringList written;
        for (const QString& line :
            TunnelEventLog::lines(TunnelEvent(QString::fromLatin1(c.name), QString::fromUtf8(c.info), false)))
            written.append(TunnelEventLog::format(line, at));
        EXPECT_EQ(classifyWith(written, {}), c.expected);
    }

    const QString tcp = TunnelEventLog::transportEstablished(
        QStringLiteral("192.0.2.1"), QStringLiteral("443"), QStringLiteral("tcp"));
    const QString udp = TunnelEventLog::transportEstablished(
        QStringLiteral("192.0.2.1"), QStringLiteral("1194"), QStringLiteral("udp"));
    EXPECT_EQ(classifyWith({ TunnelEventLog::format(tcp, at) }, {}), unreachableTickIdle);
    EXPECT_EQ(classifyWith({ TunnelEventLog::format(udp, at) }, {}), unreachableTickIdle);
    EXPECT_TRUE(VPNClassifier::isPivot(tcp));
    EXPECT_TRUE(VPNClassifier::isPivot(udp));
}

TEST(VPNClassifier, pivotLines)
{
    for (const QString& pattern : VPNClassifier::pivotPatterns) {
        SCOPED_TRACE(pattern.toStdString());
        EXPECT_TRUE(
            VPNClassifier::isPivot(QStringLiteral("Mon Jan 5 09:03:07 2026 ") + pattern + QStringLiteral(" x")));
    }
    EXPECT_FALSE(VPNClassifier::isPivot(QStringLiteral("Data Channel: cipher 'AES-256-GCM'")));
    EXPECT_FALSE(VPNClassifier::isPivot(QStringLiteral("initialization sequence completed")));
    EXPECT_FALSE(VPNClassifier::isPivot(QString()));
}

TEST(VPNClassifier, dataChannelCipherFromTheNewestLineThatNamesIt)
{
    const struct
    {
        const char* name;
        QStringList lines;
        std::optional<QString> cipher;
    } cases[] = {
        { "2.6", { QStringLiteral("2026-12-14 08:31:36 Data Channel: cipher 'AES-256-GCM', peer-id: 0") },
            QStringLiteral("AES-256-GCM") },
        { "2.5", { QStringLiteral("Mon Jan 5 09:03:07 2026 Data Channel: using negotiated cipher 'AES-128-GCM'") },
            QStringLiteral("AES-128-GCM") },
        { "initialised key",
            { QStringLiteral("Outgoing Data Channel: Cipher 'CHACHA20-POLY1305' initialized with 256 bit key") },
            QStringLiteral("CHACHA20-POLY1305") },
        { "a renegotiation's newer line wins",
            { QStringLiteral("Data Channel: cipher 'AES-128-GCM', peer-id: 0"),
                QStringLiteral("Data Channel: cipher 'AES-256-GCM', peer-id: 0") },
            QStringLiteral("AES-256-GCM") },
        { "the tunnel log's own line",
            { QStringLiteral("Mon Jan 5 09:03:07 2026 ") + TunnelEventLog::dataChannel("AES-256-GCM") },
            QStringLiteral("AES-256-GCM") },
        { "the control channel's is not it",
            { QStringLiteral("Control Channel: TLSv1.3, cipher TLSv1.3 TLS_AES_256_GCM_SHA384, peer certificate") },
            std::nullopt },
        { "the offer is not it", { QStringLiteral("peer info: IV_CIPHERS=AES-256-GCM:AES-128-GCM") }, std::nullopt },
        { "none", {}, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VPNClassifier::dataChannelCipher(c.lines), c.cipher);
    }
}

TEST(VPNClassifier, sessionStartIsTheNewestParsableSuccess_andElapsedTimeCountsFromIt)
{
    const QDateTime now(QDate(2026, 1, 5), QTime(12, 0, 0), Qt::LocalTime);
    Clock::setForTesting([now] { return now; });
    const QString completed = QStringLiteral("Initialization Sequence Completed");
    struct Case
    {
        const char* name;
        QStringList lines;
        QString elapsed;
    };
    const Case cases[] = {
        { "none", {}, QStringLiteral("00:00:00") },
        { "newest parsable",
            { TunnelEventLog::format(completed, now.addSecs(-99999)),
                TunnelEventLog::format(completed, now.addSecs(-3725)),
                QStringLiteral("Xyz Foo 5 11:00:00 2026 ") + completed,
                TunnelEventLog::format(QStringLiteral("ECHO"), now) },
            QStringLiteral("01:02:05") },
        { "hours are not capped", { TunnelEventLog::format(completed, now.addSecs(-100 * 3600 - 1)) },
            QStringLiteral("100:00:01") },
        { "ahead of the clock", { TunnelEventLog::format(completed, now.addSecs(30)) }, QStringLiteral("00:00:00") },
        { "another time format", { QStringLiteral("2026-01-05 11:00:00 ") + completed }, QStringLiteral("00:00:00") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sessionTime(VPNClassifier::sessionStart(c.lines), Clock::now()), c.elapsed);
    }
    Clock::setForTesting({});
}
