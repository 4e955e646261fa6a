// What the network page's view-model shows as openvpn's management events come through the real tunnel service
// (ZarvoTunnel and openvpn in network namespaces), and over how many connections to the service.
#include "ApprovedTunnelService.h"
#include "ConnectionModels.h"
#include "FixtureProcess.h"
#include "GuiThreadReads.h"
#include "RecordingNotifier.h"
#include "RuntimeConnectionServices.h"
#include "TestSupport.h"
#include "TunnelServiceHarness.h"
#include "ZarvoClient/Backend/Connection/Profiles.h"
#include "ZarvoClient/Backend/Connection/TunnelControl.h"
#include "ZarvoClient/Backend/Connection/VPNClassifier.h"
#include "ZarvoClient/Backend/Connection/VPNRuntime.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/VPNStatusStore.h"
#include "ZarvoClient/UI/Components/PowerButton.h"
#include "ZarvoClient/UI/Features/Connection/MainPanel.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoTunnelProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>

#include <csignal>
#include <optional>

#include <gtest/gtest.h>

namespace zarvo::test {
namespace {

using namespace std::chrono_literals;

const QString commonName = QStringLiteral("zarvo-view-client");
const QString oneTimeCode = QStringLiteral("pw-91d0aa");

class ConnectionViewE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZARVO_SKIP_UNLESS_ROOT("runs ZarvoTunnel and openvpn in network namespaces");
        qputenv("ZARVO_VPN_DATA", QFile::encodeName(processRoot() + QStringLiteral("/service/users/0")));
        TunnelServiceHarness::Options options;
        options.server.username = commonName;
        options.server.password = oneTimeCode;
        // Made before anything of the product: its certificates, configuration, logs and the service's folders.
        std::optional<TestsOwnReads> own(std::in_place);
        auto started = TunnelServiceHarness::start(processRoot(), options);
        own.reset();
        ASSERT_TRUE(started) << started.error().toStdString();
        harness = std::move(started->harness);
        service = std::move(started->service);
        ASSERT_TRUE(harness->enterClientNamespace());

        manager = std::make_unique<NETunnelManager>(TunnelProviderManager(service->socketPath()));
        manager->setSettlePause(std::chrono::milliseconds(10));
        installer = std::make_unique<SystemExtensionInstaller>(std::make_unique<ApprovedTunnelService>(), false);
        control = std::make_unique<ServiceTunnelControl>(*installer, *manager);
        runtime = std::make_unique<VPNRuntime>(*control, ConnectionHooks {}, statusStore, notifier);
        deliverTunnelPushes(*manager, *runtime);
        services = std::make_unique<RuntimeConnectionServices>(*manager, *runtime);
        ConnectionTimings timings;
        timings.detailsAfterConnected = std::chrono::milliseconds(20);
        model = std::make_unique<test::ConnectionModels>(*services, timings);
        model->session.setSessionTimeShown(true);
        // As the application model hands them on, on the GUI thread.
        subscription = EventBus::shared().subscribe([this](const AppEvent& event) {
            std::visit([this](const auto& happened) { model->apply(happened); }, event);
        });
    }

    void TearDown() override
    {
        subscription = {};
        model.reset();
        // A disconnect still queued hears the tunnel stop only over the link: it runs before the link closes
        // rather than waiting out its limit.
        if (runtime)
            runtime->drainQueues();
        if (manager) {
            QObject::disconnect(manager.get(), nullptr, nullptr, nullptr);
            // A push its thread may be delivering still reaches the runtime: the link's end waits for it, as the
            // client's own end does.
            manager->closeLink();
        }
        runtime.reset();
    }

    ProfileRecord writeProfile(const ClientProfileOptions& options = {})
    {
        const TestsOwnReads own;
        const QString path
            = AppPaths::config() + QStringLiteral("/c1/user@example.com/") + commonName + QStringLiteral(".ovpn");
        EXPECT_TRUE(Files::writeBytes(harness->clientProfile(options), path, Files::ownerOnly));
        return Profiles::buildRecord(path, std::nullopt).value_or(ProfileRecord {});
    }

    bool ping() const
    {
        return harness
            ->runInClient(QStringLiteral("/usr/bin/ping"),
                { QStringLiteral("-c"), QStringLiteral("3"), QStringLiteral("-i"), QStringLiteral("0.2"),
                    QStringLiteral("-W"), QStringLiteral("2"), QString::fromLatin1(OpenVPNTestServer::tunnelAddress) })
            .has_value();
    }

    VPNStatusStore statusStore;
    RecordingNotifier notifier;
    std::unique_ptr<NetnsTunnelHarness> harness;
    std::unique_ptr<ZarvoTunnelProcess> service;
    std::unique_ptr<NETunnelManager> manager;
    std::unique_ptr<SystemExtensionInstaller> installer;
    std::unique_ptr<ServiceTunnelControl> control;
    std::unique_ptr<VPNRuntime> runtime;
    std::unique_ptr<RuntimeConnectionServices> services;
    std::unique_ptr<test::ConnectionModels> model;
    EventBus::Subscription subscription;
};

// One tunnel, its events in the order openvpn and the service bring them; each row says what moves it, what the
// page then shows, and that everything still came over the one connection the connect opened.
TEST_F(ConnectionViewE2E, eachManagementEvent_showsOnThePage_overOneConnection)
{
    const ProfileRecord profile = writeProfile();
    qint64 downloadedBefore = 0;
    struct Row
    {
        const char* event;
        std::function<void()> feed;
        std::function<bool()> shown; // waited for
        int connections;
    };
    const std::vector<Row> rows {
        { ">STATE CONNECTED and the completion line: connected, session details read",
            [&] { model->connection.connect(profile, oneTimeCode); },
            [&] {
                return model->connection.connectionState() == ConnectionState::connected
                    && model->session.session().isConnected()
                    && valueOf(model->session.connectionData(), QStringLiteral("Local IP"))
                    == QStringLiteral("198.19.0.2");
            },
            1 },
        { "the key-exchange and data-channel lines: the details name them",
            [&] { model->session.refreshConnectionData(); },
            [&] {
                return !valueOf(model->session.connectionData(), QStringLiteral("Encryption Algorithm")).isEmpty()
                    && valueOf(model->session.connectionData(), QStringLiteral("Encryption Algorithm"))
                    != QStringLiteral("Unknown")
                    && valueOf(model->session.connectionData(), QStringLiteral("KEM"))
                    != QStringLiteral("Not advertised");
            },
            1 },
        { ">BYTECOUNT after traffic: the totals, the details and the chart move",
            [&] {
                downloadedBefore = model->session.session().bytesReceived;
                ASSERT_TRUE(ping());
            },
            [&] {
                return model->session.session().bytesReceived > downloadedBefore + 3 * 84
                    && valueOf(model->session.connectionData(), QStringLiteral("Total bytes in")).toLongLong()
                    == model->session.session().bytesReceived
                    && !model->session.trafficSamples().isEmpty()
                    && model->session.trafficSamples().last().totalDownload == model->session.session().bytesReceived;
            },
            1 },
        { "the session time runs from the completion line", [] {},
            [&] { return model->session.sessionDuration() != QStringLiteral("00:00:00"); }, 1 },
        { "the service goes away: the page leaves connected and says what to do", [&] { service.reset(); },
            [&] {
                return model->connection.connectionState() == ConnectionState::error
                    && model->connection.connectionIssue() == VPNRuntime::serviceLostIssue
                    && !model->session.session().isConnected();
            },
            1 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.event);
        row.feed();
        EXPECT_TRUE(waitUntil(row.shown))
            << "state " << static_cast<int>(model->connection.connectionState()) << ", issue "
            << model->connection.connectionIssue().value_or(QString()).toStdString();
        EXPECT_EQ(manager->link().connectionsOpened(), row.connections);
    }
}

// Connects that end before the tunnel is up say why where the person pressed: openvpn refusing an option shows its
// words as the page's issue and in the notification; a server that takes every packet and answers none is named as
// such, not as a certificate fault. The time each took to show its words is printed for the figures.
TEST_F(ConnectionViewE2E, failedConnects_sayWhyOnThePage)
{
    const QString refused = QStringLiteral("Failed to set allowed TLS group list: NOPE1234");
    {
        SCOPED_TRACE("an option openvpn refuses");
        ClientProfileOptions options;
        options.extraLines = { QStringLiteral("tls-groups NOPE1234") };
        const ProfileRecord profile = writeProfile(options);
        const auto startedAt = std::chrono::steady_clock::now();
        model->connection.connect(profile, oneTimeCode);
        ASSERT_TRUE(waitUntil([&] {
            return model->connection.connectionState() == ConnectionState::error
                && model->connection.connectionIssue() == ConnectionViewModel::failedConnectIssue(refused);
        })) << model->connection.connectionIssue().value_or(QString()).toStdString();
        std::printf("refused option: its words on the page %.2f s after the connect\n",
            std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count());
        EXPECT_TRUE(waitUntil([&] { return notifier.lastMessage().contains(refused); }))
            << notifier.lastMessage().toStdString();
    }
    {
        SCOPED_TRACE("a server that never answers");
        harness->server()->kill();
        const QString sinkLog = processRoot() + QStringLiteral("/silent-server.log");
        const auto sink
            = startDaemon(NetnsPair::ipTool(), OpenVPNTestServer::silentServerArguments(harness->netns()), sinkLog);
        ASSERT_TRUE(waitUntil([&] { return readFixtureFile(sinkLog).contains("bound"); }));
        ClientProfileOptions options;
        options.extraLines = { QStringLiteral("hand-window 3") };
        const ProfileRecord profile = writeProfile(options);
        const auto startedAt = std::chrono::steady_clock::now();
        model->connection.connect(profile, oneTimeCode);
        ASSERT_TRUE(waitUntil([&] {
            return notifier.lastMessage().startsWith(QStringLiteral("The VPN server did not answer."))
                && model->connection.connectionState() != ConnectionState::connecting;
        })) << notifier.lastMessage().toStdString();
        std::printf("silent server: its words on the page %.2f s after the connect\n",
            std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count());
        EXPECT_NE(model->connection.connectionState(), ConnectionState::connected);
        stopDaemon(*sink);
    }
}

// openvpn restarts under a connected tunnel (its SIGUSR1, the path of ping-restart): the page says "Reconnecting…"
// with the reason on the power button and under it, runs no session time and never shows "Connected" until the tunnel
// is back; then it reads "Connected" again, with no second "connected" notice.
TEST_F(ConnectionViewE2E, openVPNRestart_showsReconnectingThenConnected)
{
    const ProfileRecord profile = writeProfile();
    MainPanel panel(model->connection, model->identity, model->session, {});
    auto* status = panel.findChild<QLabel*>(QStringLiteral("reconnectingStatus"));
    ASSERT_TRUE(status);
    model->connection.connect(profile, oneTimeCode);
    ASSERT_TRUE(waitUntil([&] { return model->connection.connectionState() == ConnectionState::connected; }, 30s));
    ASSERT_TRUE(waitUntil([&] { return !notifier.all().isEmpty(); }));
    const qsizetype noticesWhenUp = notifier.all().size();
    EXPECT_FALSE(status->isVisibleTo(&panel));

    pid_t openvpn = 0;
    const auto pids = runTool(
        NetnsPair::ipTool(), { QStringLiteral("netns"), QStringLiteral("pids"), harness->netns().clientNamespace() });
    ASSERT_TRUE(pids);
    for (const QByteArray& pid : pids->split('\n')) {
        if (readFixtureFile(QStringLiteral("/proc/%1/cmdline").arg(QString::fromLatin1(pid.trimmed())))
                .contains("--management-query-passwords"))
            openvpn = static_cast<pid_t>(pid.trimmed().toInt());
    }
    ASSERT_NE(openvpn, 0);
    bool sawConnectedWhileDown = false;
    bool sawReconnecting = false;
    const auto watch = QObject::connect(
        &model->connection, &ConnectionViewModel::connectionStateChanged, &panel, [&](ConnectionState state) {
            if (state == ConnectionState::connected && model->connection.reconnectReason())
                sawConnectedWhileDown = true;
        });
    ASSERT_EQ(::kill(openvpn, SIGUSR1), 0);
    ASSERT_TRUE(waitUntil(
        [&] {
            if (!model->connection.reconnectReason())
                return false;
            sawReconnecting = status->isVisibleTo(&panel)
                && status->text().startsWith(QStringLiteral("Reconnecting\u2026"))
                && panel.powerButton()->accessibleDescription().startsWith(QStringLiteral("Reconnecting\u2026"))
                && panel.powerButton()->status() == ConnectionState::connecting;
            return true;
        },
        30s));
    EXPECT_TRUE(sawReconnecting) << status->text().toStdString() << " / "
                                 << panel.powerButton()->accessibleDescription().toStdString();
    EXPECT_EQ(model->connection.connectionState(), ConnectionState::connecting);

    ASSERT_TRUE(waitUntil([&] { return model->connection.connectionState() == ConnectionState::connected; }, 30s));
    EXPECT_TRUE(waitUntil([&] { return !status->isVisibleTo(&panel); }));
    EXPECT_EQ(panel.powerButton()->status(), ConnectionState::connected);
    EXPECT_EQ(panel.powerButton()->accessibleDescription(), QStringLiteral("Disconnects the VPN"));
    EXPECT_FALSE(sawConnectedWhileDown);
    EXPECT_TRUE(ping());
    EXPECT_EQ(notifier.all().size(), noticesWhenUp) << notifier.lastMessage().toStdString();
    QObject::disconnect(watch);
}

} // namespace
} // namespace zarvo::test
