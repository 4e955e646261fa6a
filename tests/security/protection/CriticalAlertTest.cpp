// A critical finding recorded by the engine reaches the management server as its alert frame.
#include "ManagementServer.h"
#include "ProtectionEngineFixture.h"
#include "ZarvoClient/Backend/Management/AssistantBootstrap.h"
#include "ZarvoClient/Backend/Management/EnrollmentClient.h"
#include "ZarvoClient/Backend/Management/FrameRouter.h"
#include "ZarvoClient/Backend/Management/ManagementFrames.h"
#include "ZarvoClient/Backend/Management/ServerSocket.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/Crypto/LibOQS.h"
#include "ZarvoClient/Security/Policy/PolicyStateReport.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;

TEST(CriticalAlertTest, criticalFinding_reachesTheManagementServer)
{
    test::ManagementServer server;
    ASSERT_EQ(server.startError(), QString());
    ASSERT_TRUE(LibOQS::shared().isLoaded());
    Preferences::setValue(QStringLiteral("zarvo.development.trustedCAFile"), server.caCertificatePath());
    Preferences::setValue(
        QStringLiteral("management.preregistrationApiKey"), QStringLiteral("k3yForTestsOnly0123456789"));

    FrameRouter router;
    CompanyPolicy policy;
    PolicyStateReport report { policy };
    ServerSocket socket { router, [&] { return report.frame(); } };
    AssistantBootstrap assistant { socket };
    EnrollmentClient enrollment { socket };
    socket.setSecondLengthForTesting(10ms);
    ASSERT_TRUE(enrollment.enroll(QStringLiteral("user@example.com"), QStringLiteral("token-1"), server.companyName())
                    .has_value());
    ASSERT_TRUE(test::waitUntil([&] { return socket.isConnected(); }));

    YaraEngine yara({ {}, AppPaths::yaraRulesDirectory() });
    EndpointSecurity engine({ policy, yara,
        [&](const SecurityFinding& finding) { return socket.sendCriticalAlert(finding); }, nullptr, nullptr, nullptr });
    SecurityFinding finding;
    finding.id = QStringLiteral("0123456789abcdef");
    finding.engine = QStringLiteral("password-stealing-tools");
    finding.rule = QStringLiteral("credential_dumper_commands");
    finding.severity = QStringLiteral("critical");
    finding.desc = QStringLiteral("credential_dumper_commands");
    finding.filePath = QStringLiteral("/home/ann/Downloads/m.exe");
    finding.fileName = QStringLiteral("m.exe");
    finding.ts = QStringLiteral("2026-03-01T09:30:00Z");
    finding.action = QStringLiteral("pending");
    engine.record(finding, false);

    const QByteArray expected = ManagementFrames::criticalAlert(finding).toJson();
    ASSERT_TRUE(test::waitUntil([&] { return server.connection(0).textFrames.contains(expected); }))
        << server.connection(0).textFrames.join("\n").toStdString();
    socket.disconnect();
}

} // namespace
} // namespace zarvo
