#include "ZarvoTunnelKit/TunnelEventLog.h"

#include <gtest/gtest.h>

using namespace zarvo;

namespace {

struct EventCase
{
    const char* name;
    const char* info;
    QStringList lines;
};

const QString restart = QStringLiteral("Restart pause, 5 second(s)");
const QString handshake = QStringLiteral("TLS handshake failed");

} // namespace

TEST(TunnelEventLog, linesForEveryEvent)
{
    const EventCase cases[] = {
        { "CONNECTED", "", { QStringLiteral("Initialization Sequence Completed") } },
        { "DISCONNECTED", "bye", { QStringLiteral("Connection terminated") } },
        { "AUTH_FAILED", "", { QStringLiteral("AUTH_FAILED"), QStringLiteral("auth-failure") } },
        { "AUTH_FAILED", "bad code", { QStringLiteral("AUTH_FAILED"), QStringLiteral("auth-failure: bad code") } },
        { "RECONNECTING", "", { QStringLiteral("RECONNECTING"), restart } },
        { "CLIENT_RESTART", "x", { QStringLiteral("RECONNECTING"), restart } },
        { "CERT_VERIFY_FAIL", "CA MD TOO WEAK",
            { QStringLiteral("VERIFY ERROR: CA md too weak"), handshake, restart } },
        { "CERT_VERIFY_FAIL", "md too weak", { QStringLiteral("VERIFY ERROR: CA md too weak"), handshake, restart } },
        { "CERT_VERIFY_FAIL", "Unknown CA", { QStringLiteral("VERIFY ERROR: unknown CA"), handshake, restart } },
        { "CERT_VERIFY_FAIL", "self signed certificate",
            { QStringLiteral("VERIFY ERROR: unknown CA"), handshake, restart } },
        { "CERT_VERIFY_FAIL", "self-signed", { QStringLiteral("VERIFY ERROR: unknown CA"), handshake, restart } },
        { "CERT_VERIFY_FAIL", "unable to get issuer certificate",
            { QStringLiteral("VERIFY ERROR: unknown CA"), handshake, restart } },
        { "CERT_VERIFY_FAIL", "bad EKU",
            { QStringLiteral("Validating certificate extended key usage"), handshake, restart } },
        { "CERT_VERIFY_FAIL", "Extended Key Usage missing",
            { QStringLiteral("Validating certificate extended key usage"), handshake, restart } },
        { "CERT_VERIFY_FAIL", "Certificate Expired",
            { QStringLiteral("VERIFY ERROR: Certificate Expired"), handshake, restart } },
        { "TLS_VERSION_MIN", "",
            { QStringLiteral("TLS Error: could not negotiate the required TLS version"), handshake, restart } },
        // A socket error is what it is, with no restart openvpn did not make.
        { "TRANSPORT_ERROR", "Connection refused", { QStringLiteral("Transport Error: Connection refused") } },
        { "TRANSPORT_ERROR", "", { QStringLiteral("Transport Error: connection reset") } },
        { "CONNECTION_TIMEOUT", "", { QStringLiteral("TLS Error: connection reset"), restart } },
        { "TUN_SETUP_FAILED", "",
            { QStringLiteral("ERROR: tun setup failed: "), QStringLiteral("Exiting due to fatal error") } },
        { "TUN_SETUP_FAILED", "no device",
            { QStringLiteral("ERROR: tun setup failed: no device"), QStringLiteral("Exiting due to fatal error") } },
        { "CONNECTING", "ignored", { QStringLiteral("CONNECTING") } },
        { "ASSIGN_IP", "10.8.0.2", { QStringLiteral("ASSIGN_IP 10.8.0.2") } },
        { "ASSIGN_IP", "", { QStringLiteral("ASSIGN_IP ") } },
        { "RESOLVE", "", { QStringLiteral("RESOLVE ") } },
        { "INACTIVE_TIMEOUT", "",
            { QStringLiteral("Inactivity timeout, exiting"), QStringLiteral("Connection terminated") } },
        { "ECHO", "", { QStringLiteral("ECHO") } },
        { "WAIT", "", { QStringLiteral("WAIT") } },
        { "GET_CONFIG", "x", { QStringLiteral("GET_CONFIG x") } },
        { "SOMETHING_NEW", "detail", { QStringLiteral("SOMETHING_NEW detail") } },
        { "connected", "", { QStringLiteral("connected") } },
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.info);
        for (const bool fatal : { false, true }) {
            const TunnelEvent event(QString::fromLatin1(c.name), QString::fromUtf8(c.info), fatal);
            EXPECT_EQ(TunnelEventLog::lines(event), c.lines);
        }
    }
}

TEST(TunnelEventLog, transportLines)
{
    using TunnelEventLog::transportEstablished;
    const QString tcp = QStringLiteral("Attempting to establish TCP connection with [AF_INET]192.0.2.1:443");
    const QString udp = QStringLiteral("UDPv4 link remote: [AF_INET]192.0.2.1:443");
    const QString remote = QStringLiteral("192.0.2.1");
    const QString port = QStringLiteral("443");
    EXPECT_EQ(transportEstablished(remote, port, QStringLiteral("tcp")), tcp);
    EXPECT_EQ(transportEstablished(remote, port, QStringLiteral("TCP-client")), tcp);
    EXPECT_EQ(transportEstablished(remote, port, QStringLiteral("udp")), udp);
    EXPECT_EQ(transportEstablished(remote, port, QStringLiteral("udp4")), udp);
    EXPECT_EQ(transportEstablished(remote, port, QString()), udp);
}

TEST(TunnelEventLog, timestampIsFiveEnglishWordsAndParsesBack)
{
    struct Case
    {
        QDate date;
        QTime time;
        const char* stamp;
    };
    const Case cases[] = {
        { QDate(2026, 1, 5), QTime(9, 3, 7), "Mon Jan 5 09:03:07 2026" },
        { QDate(2026, 12, 14), QTime(18, 30, 0), "Mon Dec 14 18:30:00 2026" },
        { QDate(2025, 2, 28), QTime(0, 0, 59), "Fri Feb 28 00:00:59 2025" },
    };
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        const QDateTime at(c.date, c.time, Qt::LocalTime);
        const QString stamp = TunnelEventLog::timestamp(at);
        EXPECT_EQ(stamp, QString::fromLatin1(c.stamp));
        EXPECT_EQ(stamp.split(QLatin1Char(' ')).size(), 5);
        EXPECT_EQ(TunnelEventLog::format(QStringLiteral("CONNECTING"), at), stamp + QStringLiteral(" CONNECTING"));
        EXPECT_EQ(TunnelEventLog::parseTimestamp(stamp), at);
    }
    EXPECT_FALSE(TunnelEventLog::parseTimestamp(QStringLiteral("Xyz Jan 5 09:03:07 2026")).isValid());
}
