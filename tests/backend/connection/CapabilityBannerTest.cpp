// Runs on a private session bus with python3-dbusmock's notification daemon (with-notification-daemon.sh).
#include "NotificationDaemonMock.h"
#include "ScriptedTunnel.h"
#include "TestSupport.h"
#include "ZarvoClient/Backend/Connection/OpenVPNCapability.h"
#include "ZarvoClient/Core/NotificationStore.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

namespace zarvo::test {
namespace {

// The message texts of the banners the mock service was asked to show.
QStringList bannerBodies()
{
    QStringList bodies;
    for (const QVariantList& arguments : NotificationDaemonMock::callsOf(QStringLiteral("Notify")))
        bodies.append(arguments.value(4).toString());
    return bodies;
}

// The tunnel service says which groups its openvpn can set, here with the provider: a profile asking for a
// post-quantum group it lacks is warned of.
TEST(CapabilityWarning, postQuantumGroupTheTunnelLacks_raisesABanner_othersDoNot)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    const QStringList withProvider { "X25519MLKEM768", "SecP256r1MLKEM768", "SecP384r1MLKEM1024", "MLKEM512",
        "MLKEM768", "MLKEM1024", "x25519", "secp256r1", "secp384r1" };
    struct Case
    {
        const char* groups;
        bool warns;
    };
    const Case cases[] = {
        { "X25519", false },
        { "X25519MLKEM768:x25519", false },
        { "SecP384r1MLKEM1024", false },
        // openvpn refuses the whole list for one group it cannot set.
        { "x25519: x448_mlkem768\t:X25519MLKEM768", true },
    };
    int expected = 0;
    {
        test::ScriptedTunnel tunnel;
        tunnel.offer = TunnelServiceProtocol::OpenVPNOffer { QStringLiteral("OpenVPN 2.6.14"), withProvider };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.groups);
            Profiles::OVPNSummary summary;
            summary.tlsGroups = QString::fromLatin1(c.groups);
            OpenVPNCapability::warnIfProfileExceedsCapability(summary, tunnel, NotificationStore::shared());
            expected += c.warns ? 1 : 0;
            EXPECT_EQ(NotificationStore::shared().all().size(), expected);
        }
    }
    ASSERT_TRUE(waitUntil([] { return !bannerBodies().isEmpty(); }));
    EXPECT_EQ(bannerBodies(),
        QStringList { QStringLiteral("This profile asks for x448_mlkem768, which the OpenVPN in use does not "
                                     "provide, so the connection will fail. Ask your administrator for a profile "
                                     "with a classical key exchange.") });
}

} // namespace
} // namespace zarvo::test
