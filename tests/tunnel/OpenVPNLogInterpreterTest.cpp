#include "ZarvoTunnel/Core/OpenVPNLogInterpreter.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using Name = TunnelEvent::Name;

struct LogCase
{
    const char* text;
    std::optional<TunnelEvent> event;
};

// Lines as openvpn 2.6 writes them.
TEST(OpenVPNLogInterpreter, logLinesTable)
{
    const LogCase cases[] = {
        { "VERIFY ERROR: depth=0, error=unable to get local issuer certificate: CN=zarvo-test-server",
            TunnelEvent(Name::certVerifyFail,
                "depth=0, error=unable to get local issuer certificate: CN=zarvo-test-server", false) },
        { "VERIFY EKU ERROR", TunnelEvent(Name::certVerifyFail, "certificate key usage (eku) does not match", false) },
        { "AUTH: Received control message: AUTH_FAILED", TunnelEvent(Name::authFailed, "", true) },
        { "AUTH: Received control message: AUTH_FAILED,expired", TunnelEvent(Name::authFailed, "expired", true) },
        { "TLS Error: TLS key negotiation failed to occur within 60 seconds (check your network connectivity)",
            TunnelEvent(Name::connectionTimeout,
                "TLS key negotiation failed to occur within 60 seconds (check your network connectivity)", false) },
        { "read UDPv4 [ECONNREFUSED]: Connection refused (fd=4,code=111)",
            TunnelEvent(Name::transportError, "Connection refused", false) },
        { "TCP: connect to [AF_INET]198.18.0.1:1194 failed: No route to host",
            TunnelEvent(Name::transportError, "No route to host", false) },
        { "Inactivity timeout (--inactive), exiting",
            TunnelEvent(Name::inactiveTimeout, "Inactivity timeout (--inactive), exiting", true) },
        // A ping timeout is a restart, which the RECONNECTING state reports; it ends nothing.
        { "[zarvo-test-server] Inactivity timeout (--ping-restart), restarting", std::nullopt },
        { "Inactivity timeout (--ping-restart), restarting", std::nullopt },
        { "ERROR: Cannot ioctl TUNSETIFF tun: Operation not permitted (errno=1)",
            TunnelEvent(
                Name::tunSetupFailed, "ERROR: Cannot ioctl TUNSETIFF tun: Operation not permitted (errno=1)", true) },
        { "OpenSSL: error:0A000102:SSL routines::unsupported protocol",
            TunnelEvent(Name::tlsVersionMinFail, "OpenSSL: error:0A000102:SSL routines::unsupported protocol", false) },
        // Ordinary lines, and error words outside a socket error line, mean nothing.
        { "Initialization Sequence Completed", std::nullopt },
        { "WARNING: this configuration may cache passwords in memory", std::nullopt },
        { "Peer Connection refused the cipher", std::nullopt },
    };
    for (const LogCase& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        EXPECT_EQ(OpenVPNLogInterpreter::interpret(QString::fromUtf8(testCase.text)).event, testCase.event);
    }
}

TEST(OpenVPNLogInterpreter, transportAndDevice)
{
    using Transport = OpenVPNLogInterpreter::Transport;
    EXPECT_EQ(OpenVPNLogInterpreter::interpret(QStringLiteral("UDPv4 link remote: [AF_INET]198.18.0.1:1194")).transport,
        (Transport { "198.18.0.1", "1194", "udp" }));
    EXPECT_EQ(OpenVPNLogInterpreter::interpret(QStringLiteral("TCP connection established with [AF_INET6]fd00::1:443"))
                  .transport,
        (Transport { "fd00::1", "443", "tcp" }));
    EXPECT_FALSE(OpenVPNLogInterpreter::interpret(QStringLiteral("UDPv4 link local: (not bound)")).transport);
    EXPECT_EQ(OpenVPNLogInterpreter::interpret(QStringLiteral("TUN/TAP device tun0 opened")).interfaceName,
        QStringLiteral("tun0"));
    // A name that could not be a device (it would go into a path) is not taken.
    EXPECT_TRUE(
        OpenVPNLogInterpreter::interpret(QStringLiteral("TUN/TAP device ../../etc opened")).interfaceName.isEmpty());
}

// Where the liveness probes go: the server's own address inside the tunnel.
TEST(OpenVPNLogInterpreter, tunnelPeer_comesFromThePushedOptions)
{
    struct Case
    {
        const char* line;
        const char* peer;
    };
    const Case cases[] = {
        { "PUSH: Received control message: 'PUSH_REPLY,route-gateway 198.19.0.1,topology subnet,ping 2,ping-restart "
          "10,ifconfig 198.19.0.2 255.255.255.0,peer-id 0,cipher AES-256-GCM'",
            "198.19.0.1" },
        { "PUSH: Received control message: 'PUSH_REPLY,route 10.8.0.1,topology net30,ping 10,ifconfig 10.8.0.6 "
          "10.8.0.5'",
            "10.8.0.5" },
        { "PUSH: Received control message: 'PUSH_REPLY,topology subnet,ifconfig 198.19.0.2 255.255.255.0'", "" },
        { "PUSH: Received control message: 'PUSH_REPLY,route-gateway dhcp,ifconfig 198.19.0.2 255.255.255.0'", "" },
        { "route-gateway 198.19.0.1", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(OpenVPNLogInterpreter::interpret(QString::fromUtf8(c.line)).tunnelPeer, QString::fromUtf8(c.peer));
    }
}

TEST(OpenVPNLogInterpreter, pushedSessionTokens_areRedacted)
{
    EXPECT_EQ(
        OpenVPNLogInterpreter::redacted(QStringLiteral(
            "PUSH: Received control message: 'PUSH_REPLY,route-gateway 198.19.0.1,auth-token SESS_ID_abc==,ping 2'")),
        QStringLiteral(
            "PUSH: Received control message: 'PUSH_REPLY,route-gateway 198.19.0.1,auth-token [redacted],ping 2'"));
    EXPECT_EQ(OpenVPNLogInterpreter::redacted(QStringLiteral("auth-token-user dXNlcg==")),
        QStringLiteral("auth-token-user [redacted]"));
    EXPECT_EQ(OpenVPNLogInterpreter::redacted(QStringLiteral("Initialization Sequence Completed")),
        QStringLiteral("Initialization Sequence Completed"));
}

TEST(OpenVPNLogInterpreter, statesTable)
{
    using State = OpenVPNManagement::StateMessage;
    struct StateCase
    {
        State state;
        std::optional<TunnelEvent> event;
    };
    const StateCase cases[] = {
        { State { "CONNECTING", "", "", "", "" }, TunnelEvent(Name::connecting, "", false) },
        { State { "WAIT", "", "", "", "" }, TunnelEvent(Name::wait, "", false) },
        { State { "AUTH", "", "", "", "" }, TunnelEvent("AUTH", "", false) },
        { State { "GET_CONFIG", "", "", "", "" }, TunnelEvent(Name::getConfig, "", false) },
        { State { "ASSIGN_IP", "", "198.19.0.2", "", "" }, TunnelEvent(Name::assignIP, "198.19.0.2", false) },
        { State { "ADD_ROUTES", "", "", "", "" }, TunnelEvent(Name::addRoutes, "", false) },
        { State { "CONNECTED", "SUCCESS", "198.19.0.2", "198.18.0.1", "1194" },
            TunnelEvent(Name::connected, "198.18.0.1:1194", false) },
        { State { "RECONNECTING", "tls-error", "", "", "" }, TunnelEvent(Name::reconnecting, "tls-error", false) },
        { State { "EXITING", "SIGTERM", "", "", "" }, std::nullopt },
    };
    for (const StateCase& testCase : cases) {
        SCOPED_TRACE(testCase.state.name.toStdString());
        EXPECT_EQ(OpenVPNLogInterpreter::eventForState(testCase.state), testCase.event);
    }
}

// openvpn 2.6's last words before it gives up at start, as it prints them.
TEST(OpenVPNLogInterpreter, earlyExitReason_isOpenVPNsOwnLastLines)
{
    struct Case
    {
        const char* name;
        QStringList lines;
        QString reason;
    };
    const Case cases[] = {
        { "provider it cannot load",
            { QStringLiteral("OpenVPN 2.6.14 x86_64-pc-linux-gnu"),
                QStringLiteral("OpenSSL: error:12800067:DSO support routines::could not load the shared library:"),
                QStringLiteral(
                    "OpenSSL: error:07880025:common libcrypto routines::reason(524325):name=/proc/self/fd/9"),
                QStringLiteral("failed to load provider '/proc/self/fd/9'"),
                QStringLiteral("Exiting due to fatal error") },
            QStringLiteral("OpenSSL: error:12800067:DSO support routines::could not load the shared library:; "
                           "OpenSSL: error:07880025:common libcrypto routines::reason(524325):name=/proc/self/fd/9; "
                           "failed to load provider '/proc/self/fd/9'") },
        { "option it rejects, after its notes",
            { QStringLiteral("Note: --cipher is not set."),
                QStringLiteral("Note: Kernel support for ovpn-dco missing, disabling data channel offload."),
                QStringLiteral("Options error: --nobind doesn't make sense unless used with --remote"),
                QStringLiteral("Use --help for more information.") },
            QStringLiteral("Options error: --nobind doesn't make sense unless used with --remote") },
        { "a pushed token in its words", { QStringLiteral("PUSH: Received control message: 'auth-token SECRET'") },
            QStringLiteral("PUSH: Received control message: 'auth-token [redacted]'") },
        { "nothing but its closing line", { QStringLiteral("Exiting due to fatal error") }, {} },
        { "nothing at all", {}, {} },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(OpenVPNLogInterpreter::earlyExitReason(testCase.lines), testCase.reason);
    }
}

// openvpn 2.6 on OpenSSL 3.0 names a classical key share but has none to name for a KEM group.
TEST(OpenVPNLogInterpreter, keyExchangeGroup_fromTheControlChannelLine)
{
    const QString tls13 = QStringLiteral("Control Channel: TLSv1.3, cipher TLSv1.3 TLS_AES_256_GCM_SHA384, peer "
                                         "certificate: 256 bits ECprime256v1, signature: ecdsa-with-SHA256");
    struct Case
    {
        const char* name;
        QString line;
        QString offered;
        std::optional<QString> group;
    };
    const Case cases[] = {
        { "classical share named", tls13 + QStringLiteral(", peer temporary key: 253 bits X25519"),
            QStringLiteral("X25519MLKEM768:X25519"), QStringLiteral("X25519") },
        { "older wording", tls13 + QStringLiteral(", peer temp key: 384 bits secp384r1"), {},
            QStringLiteral("secp384r1") },
        { "newer openvpn names the group", tls13 + QStringLiteral(", key agreement: X25519MLKEM768"), {},
            QStringLiteral("X25519MLKEM768") },
        { "no share: the one KEM group offered", tls13, QStringLiteral("X25519MLKEM768:X25519"),
            QStringLiteral("X25519MLKEM768") },
        { "no share, several KEM groups offered", tls13, QStringLiteral("MLKEM1024:x25519:SecP384r1MLKEM1024"),
            QStringLiteral("MLKEM1024:SecP384r1MLKEM1024") },
        { "no share and no KEM group offered", tls13, QStringLiteral("X25519"), std::nullopt },
        { "TLS 1.2 without a share says nothing",
            QStringLiteral("Control Channel: TLSv1.2, cipher TLSv1.2 ECDHE-ECDSA-AES256-GCM-SHA384"),
            QStringLiteral("X25519MLKEM768"), std::nullopt },
        { "another line", QStringLiteral("Data Channel: cipher 'AES-256-GCM'"), QStringLiteral("X25519MLKEM768"),
            std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OpenVPNLogInterpreter::keyExchangeGroup(c.line, c.offered), c.group);
    }
}

} // namespace
} // namespace zarvo
