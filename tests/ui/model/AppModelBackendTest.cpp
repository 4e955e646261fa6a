/*
 * Runs the application's view-model on a started Backend and a local management-server fixture,
 * with the peer transfer and, in one test, the remote desktop replaced by recorders. Set-up stores
 * preferences, starts the back end and builds the model on top of it. A test then drives start-up
 * or publishes events, and checks the route, the tower state or the recorded calls. Tear-down ends
 * the back end in two steps and destroys the model between them.
 */
#include "GuiThreadReads.h"
#include "ManagementServer.h"
#include "TestSupport.h"
#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/Backend/Backend.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/UI/Model/AppModel.h"
#include "ZarvoClient/UI/Model/BackendAppServices.h"

#include <QSignalSpy>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

struct RecordingTransfer final : PeerTransfer
{
    void startRelay() override { calls.append(QStringLiteral("startRelay")); }
    void stopListener() override { calls.append(QStringLiteral("stopListener")); }
    void respondToConsent(const QUuid& id, bool accepted, const std::optional<QString>& folder) override
    {
        // A missing folder is written as "-", so an acceptance without one ends in "yes -" and
        // cannot be mistaken for an empty path.
        calls.append(
            QStringLiteral("respond %1 %2 %3").arg(id.toString(), accepted ? "yes" : "no", folder.value_or("-")));
    }
    QStringList calls;
};

// Start-up of the view-model on the real back end, with a recording peer transfer, against the management-server
// fixture.
class AppModelBackendTest : public ::testing::Test
{
protected:
    // The test plays the program's main: setting up and stopping the back end is its own file work.
    void SetUp() override
    {
        const test::TestsOwnReads own;
        ASSERT_EQ(m_server.startError(), QString());
        // Both preferences are written before the back end starts, so no part of its start-up runs
        // without them.
        Preferences::setValue(QStringLiteral("zarvo.development.trustedCAFile"), m_server.caCertificatePath());
        Preferences::setValue(QStringLiteral("management.preregistrationApiKey"), QStringLiteral("k3yForTestsOnly0"));
        Preferences::setAutoConnect(false);
        AppPaths::bootstrap();
        m_backend.start();
        AppModel::Timings timings;
        timings.towerWaitLimit = std::chrono::milliseconds(600);
        m_model.emplace(m_services, timings);
        // Attached before any start-up runs, so the count begins at zero and covers the whole of
        // it.
        m_waits = std::make_unique<QSignalSpy>(&m_model->tower(), &TowerViewModel::isWaitingForTowerChanged);
    }

    void TearDown() override
    {
        const test::TestsOwnReads own;
        m_backend.shutdown();
        // The model reaches the back end through m_services, so it has to be gone before stop().
        m_model.reset();
        m_backend.stop();
    }

    void runStartup()
    {
        // The spy is attached before the call, so a signal emitted inside runStartup() itself is
        // still counted.
        QSignalSpy finished(&*m_model, &AppModel::startupFinished);
        m_model->runStartup();
        ASSERT_TRUE(test::waitForSignals(finished, 1));
    }

    test::ManagementServer m_server;
    // Declared ahead of m_backend, whose initialiser copies this pointer. Members are initialised
    // in declaration order, so moving it below would hand over an unset pointer.
    std::shared_ptr<RecordingTransfer> m_transfer = std::make_shared<RecordingTransfer>();
    Backend m_backend { [transfer = m_transfer] {
        Backend::Settings settings = Backend::Settings::installed();
        // The factory ignores its arguments and returns the same recorder however often it is
        // called, so m_transfer sees the calls of each user.
        settings.makePeerTransfer = [transfer](auto&&...) { return transfer; };
        return settings;
    }() };
    BackendAppServices m_services { m_backend };
    std::optional<AppModel> m_model;
    std::unique_ptr<QSignalSpy> m_waits;
};

TEST_F(AppModelBackendTest, without_an_account_start_up_ends_at_the_gate)
{
    runStartup();
    EXPECT_EQ(m_model->route(), AppRoute::accounts());
    EXPECT_EQ(m_waits->count(), 0);
    EXPECT_FALSE(m_model->accounts().activeAccount());
}

TEST_F(AppModelBackendTest, an_enrolled_account_starts_on_the_network_page_with_the_tower_up)
{
    // The outer optional tells whether the callback has run; the inner expected holds success or
    // failure. The callback writes to this local by reference, hence the wait before going on.
    std::optional<std::expected<EnrollmentResult, EnrollmentFailure>> enrolled;
    m_model->accounts().enrollAccount(QStringLiteral("user@example.com"), QStringLiteral("token-1"),
        m_server.companyName(), [&](const auto& result) { enrolled.emplace(result); });
    ASSERT_TRUE(test::waitUntil([&] { return enrolled.has_value(); }));
    ASSERT_TRUE(enrolled->has_value()) << enrolled->error().description().toStdString();

    runStartup();
    EXPECT_EQ(m_model->accounts().activeAccount()->deviceID, QStringLiteral("device-1"));
    EXPECT_TRUE(m_model->tower().towerConnected());
    EXPECT_EQ(m_model->route(), AppRoute::app(AppPage::network));
    EXPECT_FALSE(m_model->tower().isWaitingForTower());
}

TEST_F(AppModelBackendTest, an_account_whose_server_is_down_still_reaches_the_network_page)
{
    // A port nobody answers on once the listener is gone.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // The port is read while the server still listens, because QTcpServer reports 0 once it is
    // closed.
    const QString host = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    {
        const test::TestsOwnReads own;
        // The account is stored directly, since enrolling would need an answer from the server.
        ASSERT_TRUE(Accounts::save(QStringLiteral("user@example.com"), host, QStringLiteral("device-9"),
            QStringLiteral("wss://%1/api/v1/client/ws/device-9").arg(host), std::nullopt));
    }

    runStartup();
    // Two changes mean the waiting flag was raised and lowered again: start-up did wait for the
    // tower, but did not hang on it.
    EXPECT_EQ(m_waits->count(), 2);
    EXPECT_FALSE(m_model->tower().towerConnected());
    EXPECT_EQ(m_model->route(), AppRoute::app(AppPage::network));
}

struct RecordingDesktop final : RemoteDesktop
{
    void disconnectControlPlane() override { }
    void respondToConsent(const QString& sessionID, bool accepted) override
    {
        calls.append(sessionID + (accepted ? QStringLiteral(" yes") : QStringLiteral(" no")));
    }
    QStringList calls;
};

TEST_F(AppModelBackendTest, consent_answers_reach_the_registered_services)
{
    // Peer transfer's services exist once a peer asks: made here as the relay's request makes them.
    {
        const test::TestsOwnReads own;
        (void)m_backend.transferRequests();
    }
    auto desktop = std::make_shared<RecordingDesktop>();
    m_backend.registerRemoteDesktop(desktop);
    const TransferConsentPrompt prompt { QUuid::createUuid(), QStringLiteral("ann"), QStringLiteral("a.pdf"), 3, false,
        {} };
    EventBus::shared().publish(AppEvents::transferConsentRequest { prompt });
    EventBus::shared().publish(AppEvents::rdpConsentRequest { { QStringLiteral("s1"), {}, {}, {}, {} } });
    // Both prompts are awaited before answering, so neither answer is given while its question is
    // still on the way.
    ASSERT_TRUE(test::waitUntil(
        [&] { return m_model->remoteDesktop().pendingConsent() && m_model->transfer().pendingTransferConsent(); }));

    m_model->transfer().respondToTransferConsent(true, QStringLiteral("/home/u/Inbox"));
    m_model->remoteDesktop().respondToConsent(false);
    // The whole list is compared, so a stray startRelay or stopListener entry would fail the test
    // as well.
    EXPECT_EQ(
        m_transfer->calls, QStringList { QStringLiteral("respond %1 yes /home/u/Inbox").arg(prompt.id.toString()) });
    EXPECT_EQ(desktop->calls, QStringList { QStringLiteral("s1 no") });
}

} // namespace
} // namespace zarvo
