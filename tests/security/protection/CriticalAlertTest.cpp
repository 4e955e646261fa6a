// A file the shipped rules flag on the real libyara becomes a recorded, fed, announced finding, and being
// critical it reaches the management server as its alert frame.
#include "ManagementServer.h"
#include "ProtectionEngineFixture.h"
#include "RecordingNotifier.h"
#include "ZarvoClient/Backend/Management/AssistantBootstrap.h"
#include "ZarvoClient/Backend/Management/EnrollmentClient.h"
#include "ZarvoClient/Backend/Management/FrameRouter.h"
#include "ZarvoClient/Backend/Management/ManagementFrames.h"
#include "ZarvoClient/Backend/Management/ServerSocket.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/Crypto/LibOQS.h"
#include "ZarvoClient/Security/Policy/PolicyStateReport.h"
#include "ZarvoClient/Security/Protection/ContentDigest.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;

TEST(CriticalAlertTest, flaggedFile_isRecordedFedAnnouncedAndReportedToTheServer)
{
    test::ManagementServer server;
    ASSERT_EQ(server.startError(), QString());
    ASSERT_TRUE(LibOQS::shared().isLoaded());
    Preferences::setValue(QStringLiteral("zarvo.development.trustedCAFile"), server.caCertificatePath());
    Preferences::setValue(
        QStringLiteral("management.preregistrationApiKey"), QStringLiteral("k3yForTestsOnly0123456789"));

    FrameRouter router;
    RecordingNotifier notifier;
    CompanyPolicy policy { notifier };
    PolicyStateReport report { policy };
    ServerSocket socket { router, [&] { return report.frame(); } };
    AssistantBootstrap assistant { socket };
    EnrollmentClient enrollment { socket };
    socket.setSecondLengthForTesting(10ms);
    ASSERT_TRUE(enrollment.enroll(QStringLiteral("user@example.com"), QStringLiteral("token-1"), server.companyName())
                    .has_value());
    ASSERT_TRUE(test::waitUntil([&] { return socket.isConnected(); }));

    QList<SecurityFinding> announced;
    EventBus::Subscription subscription = EventBus::shared().subscribe([&](const AppEvent& event) {
        if (const auto* alert = std::get_if<AppEvents::securityAlert>(&event))
            announced.append(alert->finding);
    });
    YaraEngine yara(YaraEngine::installed());
    EndpointSecurity engine({ policy, yara, notifier,
        [&](const SecurityFinding& finding) { return socket.sendCriticalAlert(finding); }, nullptr, nullptr, nullptr });
    const QString path = test::processRoot() + QStringLiteral("/m.exe");
    ASSERT_TRUE(test::writeFile(path, "mimikatz # sekurlsa::logonpasswords (gentilkiwi)"));
    const QList<YaraMatch> matches = yara.scan(path, { QStringLiteral("password-stealing-tools") });
    ASSERT_EQ(matches.size(), 1);

    SecurityFinding finding;
    finding.id = ContentDigest::identifier(path + QLatin1Char(':') + matches[0].rule);
    finding.engine = matches[0].categoryID;
    finding.rule = matches[0].rule;
    finding.severity = matches[0].severity;
    finding.desc = matches[0].description;
    finding.filePath = path;
    finding.fileName = QStringLiteral("m.exe");
    finding.ts = QStringLiteral("2026-03-01T09:30:00Z");
    finding.action = QStringLiteral("pending");
    finding.sha256 = ContentDigest::ofFile(path);
    engine.record(finding, true);

    EXPECT_EQ(engine.history(0, 10, {}), QList<SecurityFinding>({ finding }));
    EXPECT_TRUE(
        QString::fromUtf8(test::readFile(AppPaths::edr() + QStringLiteral("/edr_alerts.jsonl")))
            .contains(
                R"("engine":"PASSWORD-STEALING-TOOLS","severity":"CRITICAL","desc":"credential_dumper_commands")"));
    ASSERT_TRUE(test::waitUntil([&] { return !announced.isEmpty(); }));
    EXPECT_EQ(announced.first().id, finding.id);
    EXPECT_EQ(notifier.all().value(0).message, QStringLiteral("m.exe was flagged: credential_dumper_commands"));
    const QByteArray expected = ManagementFrames::criticalAlert(finding).toJson();
    ASSERT_TRUE(test::waitUntil([&] { return server.connection(0).textFrames.contains(expected); }))
        << server.connection(0).textFrames.join("\n").toStdString();
    socket.disconnect();
}

} // namespace
} // namespace zarvo
