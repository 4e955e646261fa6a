// The view-model's answers and the back end's operations reach the session registered with the facade, and
// through it the broker (the management-server fixture stands in for it).
#include "GuiThreadReads.h"
#include "ManagementServer.h"
#include "RecordingNotifier.h"
#include "TestSupport.h"

#include "ZarvoClient/Backend/Backend.h"
#include "ZarvoClient/Backend/Wiring/SessionRemoteDesktop.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/RemoteDesktop/RDPSession.h"
#include "ZarvoClient/Security/Policy/RemoteAccessGate.h"
#include "ZarvoClient/UI/Model/AppModel.h"
#include "ZarvoClient/UI/Model/BackendAppServices.h"
#include "ZarvoClient/UI/Model/SessionRemoteDesktopModel.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using namespace std::chrono_literals;

// Blocks nothing, so policy cannot be the reason when an answer fails to reach the session.
class OpenGate final : public RemoteAccessGate
{
public:
    bool blocksRemoteDesktop() const override { return false; }
    bool blocksRemoteTerminal() const override { return false; }
};

QJsonObject json(const QByteArray& frame)
{
    return QJsonDocument::fromJson(frame).object();
}

// Builds a request as the broker would send it. The expiry lies 60 seconds ahead in UTC, which
// leaves the request open while the test answers it.
QByteArray consentFrame(const QString& id)
{
    return QJsonDocument(QJsonObject {
                             { "type", "session_request" },
                             { "session_id", id },
                             { "from_device_id", "device-2" },
                             { "from_email", "bo@example.com" },
                             { "from_company", "Example" },
                             { "expires_at", QDateTime::currentDateTimeUtc().addSecs(60).toString(Qt::ISODateWithMs) },
                         })
        .toJson(QJsonDocument::Compact);
}

TEST(RemoteDesktopFacadeTest, theModelsAnswerTheEndAndTheShutdownReachTheRegisteredSession)
{
    test::ManagementServer broker;
    ASSERT_EQ(broker.startError(), QString());
    QStringList ended;
    // The subscription lasts as long as this variable. The list it fills is declared before it and
    // so outlives it.
    const EventBus::Subscription subscription = EventBus::shared().subscribe([&](const AppEvent& event) {
        if (const auto* end = std::get_if<AppEvents::rdpSessionEnded>(&event))
            ended << end->reason;
    });

    OpenGate gate;
    RecordingNotifier notifier;
    RDPSession session(gate, notifier, [](const QString&) {});
    Backend backend;
    {
        // The preferences the test arranges, and the back end it runs on, which starts on the GUI thread as no view
        // does.
        const test::TestsOwnReads own;
        // The broker is reached over wss below, so its CA file is put in the preferences before
        // anything connects.
        Preferences::setValue(QStringLiteral("zarvo.development.trustedCAFile"), broker.caCertificatePath());
        AppPaths::bootstrap();
        backend.start();
    }
    // From here the model reaches the session through the back end; without this registration the
    // consent request below would not show up in the model.
    backend.registerRemoteDesktop(std::make_shared<SessionRemoteDesktop>(session));
    BackendAppServices services(backend);
    AppModel model(services);
    ASSERT_TRUE(session
                    .openControlPlane(RDPSettings {
                        true, true, QStringLiteral("wss://%1/api/v1/client/ws/rdp-broker").arg(broker.host()) })
                    .has_value());
    // A successful return from openControlPlane does not yet mean an open connection, so the
    // snapshot is polled before the broker sends anything.
    ASSERT_TRUE(test::waitUntil([&] { return session.snapshot().controlPlaneOpen; }));
    // Returns a fresh copy of what the broker has received on each call, so a wait that polls it
    // sees new frames.
    const auto frames = [&] { return broker.connection(0).textFrames; };

    broker.sendText(0, consentFrame(QStringLiteral("in-1")));
    ASSERT_TRUE(test::waitUntil([&] { return model.remoteDesktop().pendingConsent().has_value(); }));
    model.remoteDesktop().respondToConsent(true);
    ASSERT_TRUE(test::waitUntil([&] { return frames().size() >= 1; }));
    EXPECT_EQ(json(frames()[0]),
        (QJsonObject { { "type", "session_response" }, { "session_id", "in-1" }, { "accept", true } }));
    // Accepting makes the requested session the active one; the end button below relies on that,
    // and the end_session frame must carry the same id.
    EXPECT_EQ(session.snapshot().activeSessionID, QStringLiteral("in-1"));

    // The session widget's end button.
    SessionRemoteDesktopModel(session, gate).endSession();
    ASSERT_TRUE(test::waitUntil([&] { return frames().size() >= 2; }));
    EXPECT_EQ(json(frames()[1]), (QJsonObject { { "type", "end_session" }, { "session_id", "in-1" } }));
    EXPECT_FALSE(session.snapshot().activeSessionID);

    backend.shutdown();
    ASSERT_TRUE(test::waitUntil([&] { return !broker.connection(0).open; }));
    // 1001 is the WebSocket code for an endpoint that is going away, so the broker can tell a
    // shutdown from a dropped connection.
    EXPECT_EQ(broker.connection(0).closeCode, 1001);
    // The end events are awaited separately because the closed socket does not prove that they
    // have arrived. The whole list is then compared, which fixes both the reasons and their order.
    ASSERT_TRUE(test::waitUntil([&] { return ended.size() >= 2; }));
    EXPECT_EQ(ended, (QStringList { "closed_by_viewer", "peer_disconnected" }));
    // The session is unregistered before the back end stops. It is also declared before the back
    // end, so it is destroyed after it.
    backend.registerRemoteDesktop(nullptr);
    backend.stop();
}

} // namespace
} // namespace zarvo
