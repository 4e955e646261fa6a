#include "ZarvoClient/Backend/Connection/OpenVPNCapability.h"

#include "ScriptedTunnel.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

TEST(OpenVPNCapability, probeAndSummary)
{
    struct Case
    {
        const char* name;
        QStringList offered;
        const char* summary;
    };
    const QString version = QStringLiteral("OpenVPN 2.6.3 x86_64-pc-linux-gnu [SSL (OpenSSL)] [LZO]");
    const Case cases[] = {
        { "hybrid groups", { "X25519MLKEM768", "SecP256r1MLKEM768", "x25519" },
            "Post-quantum ready — system OpenVPN 2.6.3 (OpenSSL, ML-KEM) offers SecP256r1MLKEM768, "
            "X25519MLKEM768." },
        { "classical only", { "x25519", "secp256r1" },
            "Using the system OpenVPN 2.6.3 (OpenSSL, classical only), which offers no post-quantum group. "
            "Connections will be classical, not quantum safe." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto report = OpenVPNCapability::probe(c.offered, version);
        EXPECT_EQ(report.summary(), QString::fromUtf8(c.summary));
        EXPECT_FALSE(report.isBundled);
        EXPECT_TRUE(report.probeSucceeded);
    }
}

// The report is the tunnel service's word on its openvpn, never this process's OpenSSL: unconfirmed while the
// service cannot say, then what it said.
TEST(OpenVPNCapability, currentReport_isWhatTheServiceSays)
{
    test::ScriptedTunnel tunnel;
    const auto unconfirmed = OpenVPNCapability::currentReport(tunnel);
    EXPECT_FALSE(unconfirmed.probeSucceeded);
    EXPECT_TRUE(unconfirmed.postQuantumGroups.isEmpty());
    EXPECT_TRUE(unconfirmed.summary().contains(QStringLiteral("unconfirmed"))) << unconfirmed.summary().toStdString();

    tunnel.locked([&] {
        tunnel.offer = TunnelServiceProtocol::OpenVPNOffer { QStringLiteral("OpenVPN 2.6.14 x86_64-pc-linux-gnu"),
            { QStringLiteral("x25519"), QStringLiteral("secp256r1") } };
    });
    const auto classical = OpenVPNCapability::currentReport(tunnel);
    EXPECT_TRUE(classical.probeSucceeded);
    EXPECT_TRUE(classical.postQuantumGroups.isEmpty());
    EXPECT_FALSE(classical.summary().contains(QStringLiteral("Post-quantum ready")))
        << classical.summary().toStdString();
    EXPECT_EQ(classical.version, QStringLiteral("OpenVPN 2.6.14 (OpenSSL, classical only)"));
}

} // namespace
} // namespace zarvo
