#include "ZarvoTunnelKit/TunnelServiceProtocol.h"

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
