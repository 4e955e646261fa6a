#include "RecordingNotifier.h"
#include "Render.h"
#include "TestSupport.h"

#include "ZarvoClient/RemoteDesktop/RDPSession.h"
#include "ZarvoClient/Security/Policy/RemoteAccessGate.h"
#include "ZarvoClient/UI/Components/Banner.h"
#include "ZarvoClient/UI/Features/RemoteDesktop/RDPConsentOverlay.h"
#include "ZarvoClient/UI/Features/RemoteDesktop/RemoteDesktopRules.h"
#include "ZarvoClient/UI/Features/RemoteDesktop/RemoteDesktopWidget.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>
#include <sys/socket.h>

using namespace zarvo;
using namespace std::chrono_literals;

namespace {

class FakeGate final : public RemoteAccessGate
{
public:
    bool blocksRemoteDesktop() const override { return desktop; }
    bool blocksRemoteTerminal() const override { return terminal || desktop; }

    bool desktop = false;
    bool terminal = false;
};

RDPConsentRequest request(const QString& email, qint64 millisecondsLeft)
{
    return RDPConsentRequest { QStringLiteral("in-1"), QStringLiteral("device-7"), email, QStringLiteral("Example"),
        QDateTime::currentDateTimeUtc().addMSecs(millisecondsLeft) };
}

QString labelText(QWidget& widget, const char* name)
{
    auto* label = widget.findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QString();
}

QStringList bannerTexts(QWidget& widget)
{
    QStringList texts;
    for (Banner* banner : widget.findChildren<Banner*>()) {
        if (auto* label = banner->findChild<QLabel*>(QStringLiteral("bannerText")))
            texts << label->text();
    }
    return texts;
}

QByteArray redJpeg()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

} // namespace

TEST(RemoteDesktopRulesTest, theCountdownCutsTowardsZeroAndStopsThere)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const struct
    {
        qint64 millisecondsLeft;
        int shown;
    } cases[] = { { 2900, 2 }, { 27000, 27 }, { 999, 0 }, { 0, 0 }, { -5000, 0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.millisecondsLeft);
        const int seconds = RemoteDesktopRules::secondsLeft(now.addMSecs(c.millisecondsLeft), now);
        EXPECT_EQ(seconds, c.shown);
        EXPECT_EQ(RemoteDesktopRules::allowEnabled(seconds), c.shown > 0);
    }
    EXPECT_EQ(RemoteDesktopRules::countdownText(27), "Declines automatically in 27s");
}

TEST(RemoteDesktopRulesTest, theNoticesFollowPolicyThenVPN)
{
    using Kind = Banner::Kind;
    const QString desktop = QStringLiteral("Your administrator has blocked remote desktop sessions on this computer.");
    const QString terminal
        = QStringLiteral("Your administrator has blocked remote terminal sessions. Viewing screens is still allowed.");
    const QString vpn = QStringLiteral("Connect to the VPN to see who is available.");
    const struct
    {
        bool desktop, terminal, connected;
        std::optional<RemoteDesktopRules::Notice> notice;
    } cases[] = {
        { true, true, false, RemoteDesktopRules::Notice { Kind::warning, desktop } },
        { false, true, false, RemoteDesktopRules::Notice { Kind::info, terminal } },
        { false, false, false, RemoteDesktopRules::Notice { Kind::info, vpn } },
        { false, false, true, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.desktop << c.terminal << c.connected);
        EXPECT_EQ(RemoteDesktopRules::remoteAccessNotice(c.desktop, c.terminal, c.connected), c.notice);
    }
    EXPECT_FALSE(RemoteDesktopRules::showsPermissionNotice(false, false));
    EXPECT_TRUE(RemoteDesktopRules::showsPermissionNotice(true, false));
}

TEST(RDPConsentOverlayTest, showsWhoAsksAndDisablesAllowAtZero)
{
    const struct
    {
        const char* name;
        QString email;
        qint64 left;
        QString title;
        QString countdown;
        bool allow;
    } cases[] = {
        { "e-mail", "bo@example.com", 27500, "bo@example.com wants to view your screen",
            "Declines automatically in 27s", true },
        { "device id", "", -1000, "device-7 wants to view your screen", "Declines automatically in 0s", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<bool> answers;
        RDPConsentOverlay overlay(request(c.email, c.left), [&](bool accepted) { answers << accepted; });
        overlay.resize(500, 600);
        test::render(overlay, QStringLiteral("rdp-consent-%1").arg(QLatin1String(c.name)));
        EXPECT_EQ(labelText(overlay, "consentTitle"), c.title);
        EXPECT_EQ(labelText(overlay, "consentCountdown"), c.countdown);
        auto* allow = overlay.findChild<QPushButton*>(QStringLiteral("consentAllow"));
        EXPECT_EQ(allow->isEnabled(), c.allow);
        allow->click(); // a disabled button sends nothing
        overlay.findChild<QPushButton*>(QStringLiteral("consentDecline"))->click();
        EXPECT_EQ(answers, c.allow ? (QList<bool> { true, false }) : QList<bool> { false });
    }
}

TEST(RDPConsentOverlayTest, theCountdownReachesZeroAndAllowTurnsOff)
{
    RDPConsentOverlay overlay(request("bo@example.com", 1200), [](bool) {});
    EXPECT_EQ(overlay.remaining(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return overlay.remaining() == 0; }, 5s));
    EXPECT_FALSE(overlay.findChild<QPushButton*>(QStringLiteral("consentAllow"))->isEnabled());
}

class RemoteDesktopWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_bin = test::processRoot() + QStringLiteral("/bin");
        ASSERT_TRUE(QDir().mkpath(m_bin));
    }

    void installViewer()
    {
        QFile viewer(m_bin + QStringLiteral("/zarvo_rdp_mac"));
        ASSERT_TRUE(viewer.open(QIODevice::WriteOnly));
        viewer.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    std::unique_ptr<RemoteDesktopWidget> widget(bool allowIncoming)
    {
        auto made = std::make_unique<RemoteDesktopWidget>(m_session, m_gate,
            RDPSettings { allowIncoming, true, QString() }, RemoteAccess::ProgramPlaces { m_bin, {}, { m_bin } });
        made->resize(500, 600);
        return made;
    }

    QString m_bin;
    FakeGate m_gate;
    RecordingNotifier m_notifier;
    RDPSession m_session { m_gate, m_notifier, [](const QString&) {} };
};

TEST_F(RemoteDesktopWidgetTest, theHeaderAndNoticesFollowSettingsPolicyAndVPN)
{
    const struct
    {
        const char* name;
        bool allowIncoming, permission, desktop, terminal, connected;
        QString status;
        QStringList banners;
    } cases[] = {
        { "incoming-on", true, true, false, false, true, "Others can request your screen", {} },
        { "incoming-off", false, false, false, false, true, "Incoming requests are off", {} },
        { "no-permission", true, false, false, false, true, "Others can request your screen",
            { "Zarvo Client does not have Screen Recording permission, so it cannot share this screen." } },
        { "desktop-blocked", false, true, true, true, false, "Incoming requests are off",
            { "Your administrator has blocked remote desktop sessions on this computer." } },
        { "terminal-blocked", false, true, false, true, false, "Incoming requests are off",
            { "Your administrator has blocked remote terminal sessions. Viewing screens is still allowed." } },
        { "not-connected", false, true, false, false, false, "Incoming requests are off",
            { "Connect to the VPN to see who is available." } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_gate.desktop = c.desktop;
        m_gate.terminal = c.terminal;
        auto view = widget(c.allowIncoming);
        view->setScreenPermission(c.permission);
        view->setConnected(c.connected);
        test::render(*view, QStringLiteral("rdp-widget-%1").arg(QLatin1String(c.name)));
        EXPECT_EQ(labelText(*view, "incomingStatus"), c.status);
        EXPECT_EQ(bannerTexts(*view), c.banners);
        EXPECT_EQ(view->findChild<QPushButton*>(QStringLiteral("openPermissionSettings")) != nullptr,
            c.name == std::string("no-permission"));
        EXPECT_EQ(labelText(*view, "noPeers"), "No one else is available right now.");
    }
}

TEST_F(RemoteDesktopWidgetTest, peerRowsShowBusyAndFreeDevicesAndTheViewerReason)
{
    auto view = widget(true);
    view->setConnected(true);
    m_session.peersArrived({ RDPPeer { "d1", "ana@example.com", "Example", false, QStringLiteral("linux") },
        RDPPeer { "d2", "", "Example", true, std::nullopt } });
    QCoreApplication::processEvents();
    test::render(*view, QStringLiteral("rdp-widget-peers-no-viewer"));
    const QList<QLabel*> names = view->findChildren<QLabel*>(QStringLiteral("peerName"));
    const QList<QLabel*> subtitles = view->findChildren<QLabel*>(QStringLiteral("peerSubtitle"));
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(names[0]->text(), "ana@example.com");
    EXPECT_EQ(names[1]->text(), "d2");
    EXPECT_EQ(subtitles[0]->text(), "Example");
    EXPECT_EQ(subtitles[1]->text(), "Already in a session");
    const QList<QToolButton*> menus = view->findChildren<QToolButton*>(QStringLiteral("connectMenu"));
    ASSERT_EQ(menus.size(), 2);
    EXPECT_TRUE(menus[0]->isEnabled());
    EXPECT_FALSE(menus[1]->isEnabled());
    const QList<QAction*> items = menus[0]->menu()->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0]->text(), "View screen");
    EXPECT_FALSE(items[0]->isEnabled());
    EXPECT_TRUE(items[1]->isEnabled());
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_TRUE(items[3]->text().startsWith("No remote-desktop viewer is installed"));

    installViewer();
    view->refresh();
    QCoreApplication::processEvents();
    test::render(*view, QStringLiteral("rdp-widget-peers"));
    const QList<QAction*> available
        = view->findChildren<QToolButton*>(QStringLiteral("connectMenu")).first()->menu()->actions();
    ASSERT_EQ(available.size(), 2);
    EXPECT_TRUE(available[0]->isEnabled());

    view->setConnected(false);
    QCoreApplication::processEvents();
    for (QToolButton* menu : view->findChildren<QToolButton*>(QStringLiteral("connectMenu"))) {
        EXPECT_FALSE(menu->isEnabled());
    }
}

TEST_F(RemoteDesktopWidgetTest, aLiveSessionWaitsForItsFirstFrameThenShowsIt)
{
    auto view = widget(true);
    m_session.connect(RDPPeer { "d1", "ana@example.com", "Example", false, std::nullopt }, SessionMode::remoteDesktop);
    m_session.outgoingSessionStarted(QStringLiteral("s-1"));
    view->refresh();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("sessionView")), nullptr); // no relay yet

    int relay[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, relay), 0);
    m_session.attachRelay(relay[0], {});
    view->refresh();
    QCoreApplication::processEvents();
    const QImage waiting = test::render(*view, QStringLiteral("rdp-widget-session-waiting"));
    EXPECT_EQ(labelText(*view, "sessionActive"), "Session active");
    EXPECT_EQ(labelText(*view, "waitingText"), "Waiting for the first frame…");

    m_session.storeFrame(redJpeg());
    ASSERT_TRUE(test::waitUntil([&] { return !view->frame().isNull(); }));
    QCoreApplication::processEvents();
    const QImage shown = test::render(*view, QStringLiteral("rdp-widget-session-frame"), test::Backdrop::none);
    EXPECT_TRUE(test::near(test::pixel(shown, shown.width() / 2, shown.height() / 2), Qt::red));

    view->findChild<QPushButton*>(QStringLiteral("endSession"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return view->findChild<QWidget*>(QStringLiteral("peerList")) != nullptr; }));
    EXPECT_FALSE(m_session.snapshot().isLive());
    ::close(relay[1]);
}
