#include "ZarvoTunnelKit/TunnelEngineError.h"
#include "ZarvoTunnelKit/TunnelEvent.h"
#include "ZarvoTunnelKit/TunnelSettings.h"

#include <gtest/gtest.h>

using namespace zarvo;

TEST(TunnelSettings, defaultsAndRouteOrder)
{
    const TunnelSettings defaults;
    EXPECT_EQ(defaults.ipv4SubnetMask, QStringLiteral("255.255.255.255"));
    EXPECT_EQ(defaults.ipv6PrefixLength, 64);
    EXPECT_EQ(defaults.mtu, 1500);
    EXPECT_FALSE(defaults.redirectGateway);
    EXPECT_TRUE(defaults.dnsServers.isEmpty() && defaults.includedRoutes.isEmpty());
    EXPECT_EQ(defaults, TunnelSettings());

    const TunnelRoute a { QStringLiteral("10.0.0.0"), QStringLiteral("255.0.0.0") };
    const TunnelRoute b { QStringLiteral("192.168.0.0"), QStringLiteral("255.255.0.0") };
    TunnelSettings first;
    first.includedRoutes = { a, b };
    TunnelSettings second;
    second.includedRoutes = { b, a };
    EXPECT_NE(first, second);
}

TEST(TunnelEngineError, descriptionsCarryTheirDetail)
{
    using Code = TunnelEngineError::Code;
    EXPECT_EQ((TunnelEngineError { Code::profileRejected, QStringLiteral("bad option") }).description(),
        QStringLiteral("OpenVPN rejected this profile: bad option"));
    EXPECT_EQ((TunnelEngineError { Code::profileUnreadable, QStringLiteral("/p.ovpn") }).description(),
        QStringLiteral("The configuration file for this profile is missing or unreadable: /p.ovpn"));
    EXPECT_EQ((TunnelEngineError { Code::engineUnavailable, {} }).description(),
        QStringLiteral("The tunnel engine is not available in this build."));
    EXPECT_EQ(
        (TunnelEngineError { Code::credentialsRefused, QStringLiteral("The password is too long.") }).description(),
        QStringLiteral("The password is too long."));
    EXPECT_NE((TunnelEngineError { Code::profileRejected, QStringLiteral("a") }),
        (TunnelEngineError { Code::profileRejected, QStringLiteral("b") }));
}

TEST(TunnelEvent, namesCompareExactly)
{
    EXPECT_EQ(
        TunnelEvent(QStringLiteral("CONNECTED"), {}, false), TunnelEvent(TunnelEvent::Name::connected, {}, false));
    EXPECT_NE(
        TunnelEvent(QStringLiteral("connected"), {}, false), TunnelEvent(TunnelEvent::Name::connected, {}, false));
    EXPECT_EQ(QString(TunnelEvent::Name::tlsVersionMinFail), QStringLiteral("TLS_VERSION_MIN"));
}
