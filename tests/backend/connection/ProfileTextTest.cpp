#include "ZarvoClient/Backend/Connection/ProfileText.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace zarvo;
using Profiles::Metadata;
using Profiles::OVPNSummary;

namespace {

OVPNSummary summaryWith(std::function<void(OVPNSummary&)> change)
{
    OVPNSummary summary;
    summary.port = QStringLiteral("1194");
    summary.proto = QStringLiteral("udp");
    change(summary);
    return summary;
}

QString fixture(const char* name)
{
    QFile file(QStringLiteral(VPN_FIXTURES "/metadata/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

} // namespace

TEST(ProfileText, summaries)
{
    struct Case
    {
        const char* name;
        const char* text;
        OVPNSummary expected;
    };
    const Case cases[] = {
        { "empty text gives the defaults", "", summaryWith([](auto&) {}) },
        { "remote with port and protocol", "client\nremote vpn.example 443 tcp\n", summaryWith([](auto& s) {
             s.remote = QStringLiteral("vpn.example");
             s.port = QStringLiteral("443");
             s.proto = QStringLiteral("tcp");
         }) },
        { "a port line wins over the remote's port", "remote vpn.example 443 tcp\nport 1195\n",
            summaryWith([](auto& s) {
                s.remote = QStringLiteral("vpn.example");
                s.port = QStringLiteral("1195");
                s.proto = QStringLiteral("tcp");
            }) },
        { "host from the first remote, port from the first that has one", "remote a.example\nremote b.example 1300\n",
            summaryWith([](auto& s) {
                s.remote = QStringLiteral("a.example");
                s.port = QStringLiteral("1300");
            }) },
        { "options",
            "dev tun\nproto tcp-client\ncipher AES-256-GCM\nauth SHA256\ntls-version-min 1.2\n"
            "tls-groups X25519MLKEM768:x25519\n",
            summaryWith([](auto& s) {
                s.dev = QStringLiteral("tun");
                s.proto = QStringLiteral("tcp-client");
                s.cipher = QStringLiteral("AES-256-GCM");
                s.auth = QStringLiteral("SHA256");
                s.tlsVersion = QStringLiteral("1.2");
                s.tlsGroups = QStringLiteral("X25519MLKEM768:x25519");
            }) },
        { "auth-user-pass is no digest", "auth-user-pass\nauth-nocache\n",
            summaryWith([](auto& s) { s.authUserPass = true; }) },
        { "commented options are ignored", "# remote old.example 1\n;port 2\n#proto tcp\n", summaryWith([](auto&) {}) },
        { "a tab does not split", "remote\tvpn.example\n", summaryWith([](auto&) {}) },
        { "MFA marker with blanks around it", "  ; MFA\t\n", summaryWith([](auto& s) { s.mfa = true; }) },
        { "the last MFA marker decides", "; MFA\nremote x\n; NO MFA\n", summaryWith([](auto& s) { s.remote = "x"; }) },
        { "lower-case marker does not count", "; mfa\n", summaryWith([](auto&) {}) },
        { "CRLF lines", "remote vpn.example 443\r\n; MFA\r\n", summaryWith([](auto& s) {
             s.remote = QStringLiteral("vpn.example");
             s.port = QStringLiteral("443");
             s.mfa = true;
         }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Profiles::parseOVPNSummary(QString::fromUtf8(c.text)), c.expected);
    }
}

TEST(ProfileText, metadataBlocks)
{
    struct Case
    {
        const char* file;
        Metadata expected;
    };
    const Case cases[] = {
        { "split-lines.ovpn",
            { { QStringLiteral("email"), QStringLiteral("ann@example.com") },
                { QStringLiteral("company"), QStringLiteral("Acme") },
                { QStringLiteral("device_id"), QStringLiteral("dev-1") },
                { QStringLiteral("username"), QStringLiteral("Ann Example") } } },
        { "broken-then-valid.ovpn",
            { { QStringLiteral("email"), QStringLiteral("second@example.com") },
                { QStringLiteral("company"), QStringLiteral("Second") } } },
        { "no-end-marker.ovpn",
            { { QStringLiteral("email"), QStringLiteral("open@example.com") },
                { QStringLiteral("active"), QStringLiteral("true") }, { QStringLiteral("count"), QStringLiteral("3") },
                { QStringLiteral("tags"), QStringLiteral("[\"a\"]") },
                { QStringLiteral("nothing"), QStringLiteral("null") } } },
        { "restarted-block.ovpn", { { QStringLiteral("email"), QStringLiteral("restarted@example.com") } } },
        { "base64-not-json.ovpn", {} },
        { "array-not-object.ovpn", {} },
        { "no-block.ovpn", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(Profiles::parseTAVEXMetadata(fixture(c.file)), c.expected);
    }
}
