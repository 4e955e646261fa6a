#include "ZarvoClient/Security/Policy/PolicyStateReport.h"

#include "RecordingNotifier.h"
#include "ZarvoClient/Core/AppConstants.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Security/Policy/CompanyPolicy.h"
#include "ZarvoClient/Security/Policy/CompanyPolicyStatus.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

TEST(PolicyStateReport, frame_sortsRulesAndWritesNullBelowVersionOne)
{
    const QByteArray agent = AppConstants::appVersion().toUtf8();
    CompanyPolicyStatus unmanaged;
    EXPECT_EQ(PolicyStateReport::frame(unmanaged, false).toJson(),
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
    EXPECT_EQ(PolicyStateReport::frame(managed, true).toJson(),
        R"({"type":"company_policy_state","platform":"macos","managed":true,"version":7,)"
        R"("rules":[{"id":"a","state":"off"},{"id":"b","state":"on"}],"allowlistCount":3,)"
        R"("blockingActive":false,"kernelActive":false,"reactiveContainment":true,"agent_version":")"
            + agent + "\"}");
}

TEST(PolicyStateReport, frame_asksTheProtectionMonitorProbe)
{
    AppPaths::bootstrap();
    RecordingNotifier notifier;
    CompanyPolicy policy { notifier };
    PolicyStateReport report(policy);
    EXPECT_TRUE(report.frame().toJson().contains(R"("reactiveContainment":false)"));
    report.setProtectionMonitorProbe([] { return true; });
    EXPECT_TRUE(report.frame().toJson().contains(R"("reactiveContainment":true)"));
}

} // namespace
} // namespace zarvo
