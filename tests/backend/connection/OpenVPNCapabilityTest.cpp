#include "ZarvoClient/Backend/Connection/OpenVPNCapability.h"

#include "ZarvoTunnel/Core/TLSGroupSupport.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

TEST(OpenVPNCapability, probeAndSummary)
{
    struct Case
    {
        const char* name;
        QStringList supported;
        const char* summary;
    };
    const QString version = QStringLiteral("OpenVPN 2.6.3 x86_64-pc-linux-gnu [SSL (OpenSSL)] [LZO]");
    const Case cases[] = {
        { "hybrid groups", { "X25519MLKEM768", "SecP256r1MLKEM768" },
            "Post-quantum ready — system OpenVPN 2.6.3 (OpenSSL, ML-KEM) offers SecP256r1MLKEM768, "
            "X25519MLKEM768." },
        { "classical only", { "x25519" },
            "Using the system OpenVPN 2.6.3 (OpenSSL, classical only), which offers no post-quantum group. "
            "Connections will be classical, not quantum safe." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto report = OpenVPNCapability::probe(
            [&](const QString& group) { return c.supported.contains(group); }, c.supported, version);
        EXPECT_EQ(report.summary(), QString::fromUtf8(c.summary));
        EXPECT_FALSE(report.isBundled);
        EXPECT_TRUE(report.probeSucceeded);
    }
}

// Debian 12's OpenSSL 3.0, which the tunnel's openvpn links too, with the product's provider from the
// build tree's module folder.
TEST(OpenVPNCapability, thisSystem_offersTheProviderGroups)
{
    const auto report = OpenVPNCapability::currentReport();
    EXPECT_EQ(report.postQuantumGroups,
        (QStringList {
            "MLKEM1024", "MLKEM512", "MLKEM768", "SecP256r1MLKEM768", "SecP384r1MLKEM1024", "X25519MLKEM768" }));
    EXPECT_TRUE(report.version.endsWith(QLatin1String("(OpenSSL, ML-KEM)"))) << report.version.toStdString();
    EXPECT_TRUE(report.version.startsWith(QLatin1String("OpenVPN 2."))) << report.version.toStdString();
    EXPECT_TRUE(report.summary().startsWith(QString::fromUtf8("Post-quantum ready — system OpenVPN 2.")))
        << report.summary().toStdString();
    EXPECT_EQ(OpenVPNCapability::currentReport(), report);
}

} // namespace
} // namespace zarvo
