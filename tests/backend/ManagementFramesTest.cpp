#include "ManagementFrames.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

TEST(ManagementFrames, framesCarryExactlyTheirMembers)
{
    // 0xfb 0xff is "+/8=" in standard Base64: the URL-safe alphabet and no padding must show.
    EXPECT_EQ(ManagementFrames::handshake(1700000000, QByteArray("\xfb\xff", 2)).toJson(),
              R"({"timestamp":1700000000,"signature":"-_8"})");
    EXPECT_EQ(ManagementFrames::handshakeMessage(QStringLiteral("dev-1"), 1700000000), "dev-1|1700000000");
    EXPECT_EQ(ManagementFrames::heartbeat().toJson(), R"({"type":"heartbeat"})");
    EXPECT_EQ(ManagementFrames::hostReport(QStringLiteral("desk")).toJson(),
              R"({"type":"host_report","hostname":"desk","os":"macos"})");
    EXPECT_EQ(ManagementFrames::assistantPolicyRequest().toJson(), R"({"type":"ossia_policy_request"})");
}

} // namespace
} // namespace zarvo
