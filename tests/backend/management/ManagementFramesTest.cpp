/*
 * Pins the exact JSON text of the frames the client sends to the management server. Comparing
 * serialized text rather than parsed objects makes member order, and the absence of a member, part
 * of what is checked.
 */
#include "ZarvoClient/Backend/Management/ManagementFrames.h"
#include "ZarvoClient/Core/AppConstants.h"
#include "ZarvoClient/Core/SecurityFinding.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

TEST(ManagementFrames, framesCarryExactlyTheirMembers)
{
    // 0xfb 0xff is "+/8=" in standard Base64: the URL-safe alphabet and no padding must show.
    EXPECT_EQ(ManagementFrames::handshake(1700000000, QByteArray("\xfb\xff", 2)).toJson(),
        R"({"timestamp":1700000000,"signature":"-_8"})");
    // The device id is in this message but not in the handshake frame above, which carries just
    // the timestamp and the signature.
    EXPECT_EQ(ManagementFrames::handshakeMessage(QStringLiteral("dev-1"), 1700000000), "dev-1|1700000000");
    EXPECT_EQ(ManagementFrames::heartbeat().toJson(), R"({"type":"heartbeat"})");
    EXPECT_EQ(ManagementFrames::hostReport(QStringLiteral("desk")).toJson(),
        R"({"type":"host_report","hostname":"desk","os":"macos"})");
    EXPECT_EQ(ManagementFrames::assistantPolicyRequest().toJson(), R"({"type":"ossia_policy_request"})");
}

} // namespace
} // namespace zarvo

namespace zarvo {
namespace {

TEST(ManagementFrames, criticalAlert_leavesOutWhatTheFindingLacks)
{
    // With a path but no process name or pid, the path fills both filePath and exePath, and
    // process and pid are left out. The action "killed" turns stopped to true, and the engine name
    // is upper-cased.
    SecurityFinding killed;
    killed.id = QStringLiteral("f1");
    killed.engine = QStringLiteral("yara");
    killed.rule = QStringLiteral("rule-x");
    killed.desc = QStringLiteral("Test marker");
    killed.filePath = QStringLiteral("/home/u/Downloads/x");
    killed.action = QStringLiteral("killed");
    EXPECT_EQ(ManagementFrames::criticalAlert(killed).toJson(),
        R"({"type":"edr_critical_alert","id":"f1","engine":"YARA","action":"killed","desc":"Test marker",)"
        R"("detail":"rule-x","stopped":true,"filePath":"/home/u/Downloads/x","exePath":"/home/u/Downloads/x"})");

    // The reverse case: no path, so both path members go, and fileName becomes process. An empty
    // desc is still written, as "".
    SecurityFinding reported;
    reported.id = QStringLiteral("f2");
    reported.engine = QStringLiteral("Behaviour");
    reported.rule = QStringLiteral("r");
    reported.fileName = QStringLiteral("miner");
    reported.action = QStringLiteral("reported");
    reported.pid = 4242;
    EXPECT_EQ(ManagementFrames::criticalAlert(reported).toJson(),
        R"({"type":"edr_critical_alert","id":"f2","engine":"BEHAVIOUR","action":"reported","desc":"",)"
        R"("detail":"r","stopped":false,"process":"miner","pid":4242})");
}

} // namespace
} // namespace zarvo
