#include "ZarvoTunnelKit/TunnelServiceProtocol.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using TunnelServiceProtocol::SavedConfiguration;

TEST(TunnelServiceProtocol, savedConfiguration_roundTripsAndNeedsEveryField)
{
    const SavedConfiguration configuration { QStringLiteral("com.tessarivane.vpn.client.tunnel"),
        QStringLiteral("gw.example.com"),
        { { QStringLiteral("profilePath"), QStringLiteral("/p") }, { QStringLiteral("requiresMFA"), true } },
        QStringLiteral("Zarvo VPN"), true, false };
    EXPECT_EQ(SavedConfiguration::fromJson(configuration.toJson()), configuration);

    for (const char* key : { "providerBundleIdentifier", "serverAddress", "providerConfiguration",
             "localizedDescription", "enabled", "onDemandEnabled" }) {
        SCOPED_TRACE(key);
        QJsonObject incomplete = configuration.toJson();
        incomplete.remove(QLatin1String(key));
        EXPECT_FALSE(SavedConfiguration::fromJson(incomplete).has_value());
    }
    QJsonObject wrongType = configuration.toJson();
    wrongType.insert(QStringLiteral("enabled"), QStringLiteral("true"));
    EXPECT_FALSE(SavedConfiguration::fromJson(wrongType).has_value());
}

TEST(TunnelServiceProtocol, openvpnOffer_roundTripsAndRefusesWrongMembers)
{
    using TunnelServiceProtocol::OpenVPNOffer;
    const OpenVPNOffer offer { QStringLiteral("OpenVPN 2.6.14 x86_64-pc-linux-gnu"),
        { QStringLiteral("X25519MLKEM768"), QStringLiteral("x25519") } };
    EXPECT_EQ(OpenVPNOffer::fromJson(offer.toJson()), offer);
    EXPECT_EQ(OpenVPNOffer::fromJson(OpenVPNOffer { QStringLiteral("OpenVPN 2.6.3"), {} }.toJson()),
        (OpenVPNOffer { QStringLiteral("OpenVPN 2.6.3"), {} }));

    for (const char* key : { "openvpn", "tlsGroups" }) {
        SCOPED_TRACE(key);
        QJsonObject incomplete = offer.toJson();
        incomplete.remove(QLatin1String(key));
        EXPECT_FALSE(OpenVPNOffer::fromJson(incomplete).has_value());
    }
    QJsonObject notNames = offer.toJson();
    notNames.insert(QStringLiteral("tlsGroups"), QJsonArray { QStringLiteral("x25519"), 25519 });
    EXPECT_FALSE(OpenVPNOffer::fromJson(notNames).has_value());
}

TEST(TunnelServiceProtocol, statusNumbers)
{
    EXPECT_EQ(statusFromNumber(0), NEVPNStatus::invalid);
    EXPECT_EQ(statusFromNumber(5), NEVPNStatus::disconnecting);
    EXPECT_FALSE(statusFromNumber(6).has_value());
    EXPECT_FALSE(statusFromNumber(-1).has_value());
    EXPECT_TRUE(isStopped(NEVPNStatus::invalid));
    EXPECT_TRUE(isStopped(NEVPNStatus::disconnected));
    EXPECT_FALSE(isStopped(NEVPNStatus::disconnecting));
}

} // namespace
} // namespace zarvo
