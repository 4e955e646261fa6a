// A new user's first run of the real program on a desktop: the account gate, enrolment through the form
// against the management server, the network page, a tunnel to openvpn in network namespaces, and back.
#include "ManagementServer.h"
#include "NetnsTunnelHarness.h"
#include "TestSupport.h"
#include "XvfbDesktop.h"
#include "ZarvoClient/Backend/Accounts/Accounts.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoPlatform/TunnelProviderManager.h"
#include "ZarvoTunnelKit/TunnelCredentials.h"
#include "ZarvoTunnelKit/TunnelServiceProtocol.h"
#include "ZarvoTunnelProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace zarvo::test {
namespace {

const QString windowTitle = QStringLiteral("Zarvo Client");
const QString email = QStringLiteral("user@example.com");
const QString deviceID = QStringLiteral("device-1");

// Where things are in the fixed-size window, measured on its first screenshots.
struct Spot
{
    int x;
    int y;
};
constexpr Spot emailField { 250, 231 };
constexpr Spot companyField { 250, 289 };
constexpr Spot tokenField { 250, 347 };
constexpr Spot registerButton { 440, 384 };
constexpr Spot enterButton { 458, 37 };
constexpr Spot powerButton { 250, 267 };

QString fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class NewUserJourney : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZARVO_SKIP_UNLESS_ROOT("runs ZarvoTunnel, openvpn and Xvfb in network namespaces");
        // The program's data root is the one the service grants user 0, as for a user running it as root.
        qputenv("ZARVO_VPN_DATA", QFile::encodeName(processRoot() + QStringLiteral("/service/users/0")));
        OpenVPNTestServer::Options options;
        options.username = deviceID;
        options.password = QString::fromLatin1(TunnelCredentials::noMFACode);
        auto created = NetnsTunnelHarness::create(processRoot() + QStringLiteral("/harness"), options);
        ASSERT_TRUE(created) << created.error().toStdString();
        harness = std::move(*created);
        auto started = ZarvoTunnelProcess::start(&harness->netns(),
            { binDirectory() + QStringLiteral("/ZarvoTunnel"), QStringLiteral(ZARVO_TEST_TRUSTED_SIGNER_KEY),
                processRoot() + QStringLiteral("/service") });
        ASSERT_TRUE(started) << started.error().toStdString();
        service = std::move(*started);
        ASSERT_EQ(AppPaths::root(), service->dataRootFor(0));
        // The management server's thread, the display and the program all live in the client namespace.
        ASSERT_TRUE(harness->enterClientNamespace());
        management = std::make_unique<ManagementServer>();
        ASSERT_EQ(management->startError(), QString());
        Preferences::setValue(QStringLiteral("zarvo.development.trustedCAFile"), management->caCertificatePath());
        Preferences::setValue(QStringLiteral("management.preregistrationApiKey"), QStringLiteral("k3yForTestsOnly0"));
        Preferences::setAutoConnect(false);
        auto desktopStarted = XvfbDesktop::start();
        ASSERT_TRUE(desktopStarted) << desktopStarted.error().toStdString();
        desktop = std::move(*desktopStarted);
        screenshots = QStringLiteral(ZARVO_JOURNEY_SCREENSHOTS);
        ASSERT_TRUE(QDir().mkpath(screenshots));
    }

    void TearDown() override
    {
        if (client.state() != QProcess::NotRunning) {
            client.terminate();
            if (!client.waitForFinished(20000))
                client.kill();
            client.waitForFinished();
        }
    }

    // The program as installed, but systemd (absent here) reports the tunnel service's socket unit enabled:
    // a private mount namespace puts a stand-in over systemctl for the program alone.
    void startProgram()
    {
        const QString systemctl = processRoot() + QStringLiteral("/systemctl");
        ASSERT_TRUE(Files::writeBytes(
            "#!/bin/sh\necho enabled\n", systemctl, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcessEnvironment environment = desktop->environment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("ZARVO_TUNNEL_SOCKET"), service->socketPath());
        client.setProcessEnvironment(environment);
        client.setProcessChannelMode(QProcess::ForwardedChannels);
        client.start(QStringLiteral("unshare"),
            { QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                QStringLiteral("mount --bind \"$0\" /usr/bin/systemctl && exec \"$1\""), systemctl,
                binDirectory() + QStringLiteral("/ZarvoClient") });
        ASSERT_TRUE(client.waitForStarted()) << client.errorString().toStdString();
        ASSERT_TRUE(waitUntil(
            [&] {
                window = desktop->findWindow(windowTitle);
                return window != 0 && desktop->isActive(window);
            },
            60s))
            << diagnostics();
    }

    void click(Spot spot)
    {
        const auto clicked = desktop->click(window, spot.x, spot.y);
        ASSERT_TRUE(clicked) << clicked.error().toStdString();
    }

    void fill(Spot field, const QString& text)
    {
        ASSERT_NO_FATAL_FAILURE(click(field));
        const auto typed = desktop->type(text);
        ASSERT_TRUE(typed) << typed.error().toStdString();
    }

    QImage capture(const QString& step)
    {
        const QImage image = desktop->capture(window, screenshots + QLatin1Char('/') + step + QStringLiteral(".png"));
        EXPECT_FALSE(image.isNull()) << step.toStdString();
        return image;
    }

    NEVPNStatus serviceStatus() const
    {
        return TunnelProviderManager(service->socketPath()).status().value_or(NEVPNStatus::invalid);
    }

    std::string diagnostics() const
    {
        return ("client log:\n" + fileText(AppPaths::clientLogFile()).right(3000) + "\nerror log:\n"
            + fileText(AppPaths::errorLogFile()).right(3000) + "\nservice:\n"
            + fileText(service->logPath()).right(3000))
            .toStdString();
    }

    std::unique_ptr<NetnsTunnelHarness> harness;
    std::unique_ptr<ZarvoTunnelProcess> service;
    std::unique_ptr<ManagementServer> management;
    std::unique_ptr<XvfbDesktop> desktop;
    QString screenshots;
    QProcess client;
    qulonglong window = 0;
};

TEST_F(NewUserJourney, enrolsThroughTheForm_connectsWithThePowerButton_andDisconnects)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    capture(QStringLiteral("1-account-gate"));
    EXPECT_FALSE(Accounts::active().has_value());

    ASSERT_NO_FATAL_FAILURE(fill(emailField, email));
    ASSERT_NO_FATAL_FAILURE(fill(companyField, management->companyName()));
    ASSERT_NO_FATAL_FAILURE(fill(tokenField, QStringLiteral("token-1")));
    capture(QStringLiteral("2-form-filled"));
    ASSERT_NO_FATAL_FAILURE(click(registerButton));
    ASSERT_TRUE(waitUntil(
        [] {
            const auto account = Accounts::active();
            return account && account->deviceID == deviceID;
        },
        30s))
        << diagnostics();
    ASSERT_EQ(management->requests().size(), 1);
    EXPECT_EQ(management->requests().first().jsonBody().value(QStringLiteral("email")).toString(), email);
    const QImage enrolled = capture(QStringLiteral("3-enrolled"));

    // The server hands the new device its profile over the management channel.
    ASSERT_TRUE(waitUntil([&] { return management->connectionCount() >= 1; }, 30s)) << diagnostics();
    const QByteArray profile = harness->clientProfile();
    management->sendText(management->connectionCount() - 1,
        QJsonDocument(QJsonObject { { QStringLiteral("type"), QStringLiteral("new_cert") },
                          { QStringLiteral("ovpn"), QString::fromUtf8(profile) } })
            .toJson(QJsonDocument::Compact));
    const QString profilePath = Accounts::ovpnURL(*Accounts::active());
    ASSERT_TRUE(waitUntil([&] { return fileText(profilePath).toUtf8() == profile; }, 30s)) << diagnostics();

    ASSERT_NO_FATAL_FAILURE(click(enterButton));
    // The gate's header goes with it.
    QImage disconnected;
    ASSERT_TRUE(waitUntil(
        [&] {
            disconnected = capture(QStringLiteral("4-network-page"));
            return !disconnected.isNull()
                && disconnected.pixel(enterButton.x, enterButton.y) != enrolled.pixel(enterButton.x, enterButton.y);
        },
        30s));
    EXPECT_TRUE(isStopped(serviceStatus()));

    ASSERT_NO_FATAL_FAILURE(click(powerButton));
    ASSERT_TRUE(waitUntil([&] { return serviceStatus() == NEVPNStatus::connected; }, 60s)) << diagnostics();
    const QImage connected = capture(QStringLiteral("5-connected"));
    EXPECT_NE(connected.pixel(powerButton.x, powerButton.y), disconnected.pixel(powerButton.x, powerButton.y));

    ASSERT_NO_FATAL_FAILURE(click(powerButton));
    ASSERT_TRUE(waitUntil([&] { return isStopped(serviceStatus()); }, 60s)) << diagnostics();
    capture(QStringLiteral("6-disconnected"));
}

} // namespace
} // namespace zarvo::test
