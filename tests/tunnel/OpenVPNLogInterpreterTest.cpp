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
        // The server answered and refused our certificate with a fatal alert.
        { "OpenSSL: error:0A000418:SSL routines::tlsv1 alert unknown ca",
            TunnelEvent(Name::certVerifyFail, "tlsv1 alert unknown ca", false) },
        { "OpenSSL: error:0A000412:SSL routines::sslv3 alert bad certificate",
            TunnelEvent(Name::certVerifyFail, "sslv3 alert bad certificate", false) },
        // The open device that a restart cannot reopen as openvpn's user.
        { "ERROR: Cannot open TUN/TAP dev /dev/net/tun: Permission denied (errno=13)",
            TunnelEvent(Name::tunSetupFailed,
                "ERROR: Cannot open TUN/TAP dev /dev/net/tun: Permission denied (errno=13)", true) },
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

// Where the liveness probes go: an address the server owns inside the tunnel, in each topology openvpn pushes; and
// how often the server promises a keep-alive.
TEST(OpenVPNLogInterpreter, serverAddressAndPing_comeFromThePushedOptions)
{
    struct Case
    {
        const char* name;
        const char* options;
        const char* peer;
        std::optional<std::chrono::seconds> ping;
    };
    const Case cases[] = {
        { "subnet", "route-gateway 198.19.0.1,topology subnet,ping 2,ping-restart 10,ifconfig 198.19.0.2 255.255.255.0",
            "198.19.0.1", std::chrono::seconds(2) },
        // openvpn's sample server: the peer of the /30 is a virtual end; the server is the pushed host route.
        { "net30, as the sample server pushes it",
            "route 10.88.0.1,topology net30,ping 10,ping-restart 60,ifconfig "
            "10.88.0.6 10.88.0.5,peer-id 0",
            "10.88.0.1", std::chrono::seconds(10) },
        { "net30 by default, without a topology line", "route 10.88.0.1,ping 10,ifconfig 10.88.0.6 10.88.0.5",
            "10.88.0.1", std::chrono::seconds(10) },
        { "net30, host route with its mask", "route 10.88.0.1 255.255.255.255,ifconfig 10.88.0.6 10.88.0.5",
            "10.88.0.1", std::nullopt },
        { "net30 with only a network route names no server",
            "route 10.88.0.0 255.255.255.0,topology net30,ifconfig 10.88.0.6 10.88.0.5", "", std::nullopt },
        { "p2p: the peer is the server's own end", "topology p2p,ifconfig 10.89.0.6 10.89.0.1", "10.89.0.1",
            std::nullopt },
        { "subnet without a gateway: the network's first address",
            "topology subnet,ifconfig 198.19.0.7 255.255.255.0,ping 10", "198.19.0.1", std::chrono::seconds(10) },
        { "subnet where the client holds the first address", "topology subnet,ifconfig 198.19.0.1 255.255.255.0", "",
            std::nullopt },
        { "a dhcp gateway is no address", "route-gateway dhcp,topology subnet,ifconfig 198.19.0.2 255.255.255.0",
            "198.19.0.1", std::nullopt },
        { "no ping pushed", "route-gateway 198.19.0.1,ping-restart 60", "198.19.0.1", std::nullopt },
        { "a ping of nought is none", "route-gateway 198.19.0.1,ping 0", "198.19.0.1", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto facts = OpenVPNLogInterpreter::interpret(
            QStringLiteral("PUSH: Received control message: 'PUSH_REPLY,%1'").arg(QString::fromUtf8(c.options)));
        EXPECT_EQ(facts.tunnelPeer, QString::fromUtf8(c.peer));
        EXPECT_EQ(facts.serverPing, c.ping);
    }
    // Only the pushed options count.
    EXPECT_TRUE(OpenVPNLogInterpreter::interpret(QStringLiteral("route-gateway 198.19.0.1")).tunnelPeer.isEmpty());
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
