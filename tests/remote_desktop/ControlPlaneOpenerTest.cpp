// The saved settings are read off the GUI thread (the program fails a test that reads there) and open the control
// plane at the broker they name; the management-server fixture stands in for the broker.
#include "GuiThreadReads.h"
#include "ManagementServer.h"
#include "RecordingNotifier.h"
#include "TestSupport.h"

#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/RemoteDesktop/ControlPlaneOpener.h"
#include "ZarvoClient/RemoteDesktop/RDPSession.h"
#include "ZarvoClient/RemoteDesktop/RDPSettings.h"
#include "ZarvoClient/Security/Policy/RemoteAccessGate.h"
#include "ZarvoFoundation/Files.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

class OpenGate final : public RemoteAccessGate
{
public:
    bool blocksRemoteDesktop() const override { return false; }
    bool blocksRemoteTerminal() const override { return false; }
};

QString errorLog()
{
    Log::waitForPendingWrites();
    return QString::fromUtf8(test::fileContents(AppPaths::errorLogFile()));
}

// Each case in a session and opener of its own: the broker the settings name is opened, any other address is refused
// and logged.
TEST(ControlPlaneOpener, opensTheBrokerTheSettingsName_andLogsARefusedOne)
{
    test::ManagementServer broker;
    ASSERT_EQ(broker.startError(), QString());
    {
        const test::TestsOwnReads own;
        Preferences::setValue(QStringLiteral("zarvo.development.trustedCAFile"), broker.caCertificatePath());
        AppPaths::bootstrap();
    }
    const QString path = QStringLiteral("/api/v1/client/ws/rdp-broker");
    const struct
    {
        const char* name;
        QString brokerURL;
        QString refusal; // empty: the control plane opens
    } cases[] = {
        { "the broker", QStringLiteral("wss://") + broker.host() + path, {} },
        { "plain text", QStringLiteral("ws://") + broker.host() + path,
            QStringLiteral("The remote-desktop broker must be reached over wss.") },
        { "not a WebSocket address", QStringLiteral("https://") + broker.host() + path,
            QStringLiteral("The remote-desktop broker address is not a WebSocket address.") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString saved
            = QStringLiteral(R"({"allowIncoming": true, "requireConfirmation": true, "brokerURL": "%1"})")
                  .arg(c.brokerURL);
        {
            const test::TestsOwnReads own;
            ASSERT_TRUE(Files::writeText(saved, RDPSettings::filePath()));
        }
        const int connections = broker.connectionCount();
        OpenGate gate;
        RecordingNotifier notifier;
        RDPSession session(gate, notifier, [](const QString&) {});
        ControlPlaneOpener opener(session);

        opener.openWithSavedSettings();
        if (c.refusal.isEmpty()) {
            ASSERT_TRUE(test::waitUntil([&] { return session.snapshot().controlPlaneOpen; }));
            EXPECT_EQ(broker.connectionCount(), connections + 1);
            session.disconnectControlPlane();
        } else {
            EXPECT_TRUE(test::waitUntil([&] { return errorLog().contains(c.refusal); }));
            EXPECT_FALSE(session.snapshot().controlPlaneOpen);
        }
    }
}

} // namespace
} // namespace zarvo
