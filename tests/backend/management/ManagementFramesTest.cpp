#include "ZarvoClient/Backend/Management/ManagementFrames.h"
#include "ZarvoClient/Core/AppConstants.h"
#include "ZarvoClient/Security/Policy/CompanyPolicyStatus.h"
#include "ZarvoClient/Core/SecurityFinding.h"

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

namespace zarvo {
namespace {

TEST(ManagementFrames, companyPolicyState_sortsRulesAndWritesNullBelowVersionOne)
{
    const QByteArray agent = AppConstants::appVersion().toUtf8();
    CompanyPolicyStatus unmanaged;
    EXPECT_EQ(ManagementFrames::companyPolicyState(unmanaged, false).toJson(),
        R"({"type":"company_policy_state","platform":"macos","managed":false,"version":null,"rules":[],)"
        R"("allowlistCount":0,"blockingActive":false,"kernelActive":false,"reactiveContainment":false,)"
        R"("agent_version":")"
            + agent + "\"}");

    CompanyPolicyStatus managed;
    managed.managed = true;
    managed.version = 7;
    managed.issuedAt = QStringLiteral("2026-01-01T00:00:00Z");
    managed.allowlistCount = 3;
    managed.rules = { { QStringLiteral("b"), QStringLiteral("on") }, { QStringLiteral("a"), QStringLiteral("off") } };
    EXPECT_EQ(ManagementFrames::companyPolicyState(managed, true).toJson(),
        R"({"type":"company_policy_state","platform":"macos","managed":true,"version":7,)"
        R"("rules":[{"id":"a","state":"off"},{"id":"b","state":"on"}],"allowlistCount":3,)"
        R"("blockingActive":false,"kernelActive":false,"reactiveContainment":true,"agent_version":")"
            + agent + "\"}");
}

TEST(ManagementFrames, criticalAlert_leavesOutWhatTheFindingLacks)
{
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
