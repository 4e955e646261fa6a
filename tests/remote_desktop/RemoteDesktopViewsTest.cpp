/*
 * Tests the remote-desktop screens from their pure rules up to a widget with a live session. The
 * rules are checked with tables of inputs, and input lines are parsed back with portalInputs so
 * that both ends of the relay agree. The widget tests drive a real RDPSession through a model,
 * with a socket pair as the relay and the test acting as the other computer. Model work and frames
 * arrive asynchronously, so the tests poll with waitUntil and process events before they look up
 * child widgets.
 */
#include "GuiThreadReads.h"
#include "RecordingNotifier.h"
#include "Render.h"
#include "TestSupport.h"

#include "ZarvoClient/RemoteDesktop/PortalInput.h"
#include "ZarvoClient/RemoteDesktop/RDPSession.h"
#include "ZarvoClient/RemoteDesktop/ViewerLaunch.h"
#include "ZarvoClient/Security/Policy/RemoteAccessGate.h"
#include "ZarvoClient/UI/Components/Banner.h"
#include "ZarvoClient/UI/Features/RemoteDesktop/RDPConsentOverlay.h"
#include "ZarvoClient/UI/Features/RemoteDesktop/RemoteDesktopRules.h"
#include "ZarvoClient/UI/Features/RemoteDesktop/RemoteDesktopWidget.h"
#include "ZarvoClient/UI/Model/SessionRemoteDesktopModel.h"
#include "ZarvoFoundation/SerialQueue.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QWheelEvent>
#include <QtEndian>

#include <atomic>
#include <list>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zarvo;
using namespace std::chrono_literals;

namespace {

// A gate that tests can switch at run time. Blocking the desktop also blocks the terminal, so a
// case with desktop set reports both as blocked whatever terminal says.
class FakeGate final : public RemoteAccessGate
{
public:
    bool blocksRemoteDesktop() const override { return desktop; }
    bool blocksRemoteTerminal() const override { return terminal || desktop; }

    bool desktop = false;
    bool terminal = false;
};

// The expiry is relative to the moment of the call; a negative number gives a request that has
// already run out.
RDPConsentRequest request(const QString& email, qint64 millisecondsLeft)
{
    return RDPConsentRequest { QStringLiteral("in-1"), QStringLiteral("device-7"), email, QStringLiteral("Example"),
        QDateTime::currentDateTimeUtc().addMSecs(millisecondsLeft) };
}

// A missing label gives an empty string instead of a crash, so a comparison with non-empty text
// also proves that the label exists.
QString labelText(QWidget& widget, const char* name)
{
    auto* label = widget.findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QString();
}

// Collects the text of every banner below the widget, so comparing the list also catches a banner
// that should not be there.
QStringList bannerTexts(QWidget& widget)
{
    QStringList texts;
    for (Banner* banner : widget.findChildren<Banner*>()) {
        if (auto* label = banner->findChild<QLabel*>(QStringLiteral("bannerText")))
            texts << label->text();
    }
    return texts;
}

// Encodes a 64 by 48 picture, the size the pointer tests count on. JPEG is lossy, so a rendered
// pixel has to be compared with some tolerance, not for equality with pure red.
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

// One picture as a desktop shared as frames sends it on the relay.
QByteArray jpegMessage(const QByteArray& jpeg)
{
    // The message is two little-endian 32-bit lengths, then the header, then the picture. The
    // first length counts everything after itself. The header is 15 bytes, so a picture of 1000
    // bytes gives 4 + 15 + 1000 = 1019 in the first field and 15 in the second, 1023 bytes in all.
    const QByteArray header = QByteArrayLiteral("{\"type\":\"jpeg\"}");
    QByteArray message(8, Qt::Uninitialized);
    qToLittleEndian<quint32>(quint32(4 + header.size() + jpeg.size()), message.data());
    qToLittleEndian<quint32>(quint32(header.size()), message.data() + 4);
    return message + header + jpeg;
}

// The lines that arrived so far on the sharing side's end of the relay.
QList<QByteArray> linesFrom(int relay, QByteArray& pending)
{
    char chunk[4096];
    ssize_t received = 0;
    // MSG_DONTWAIT makes the loop stop as soon as nothing is waiting, so a polling caller never
    // blocks here.
    while ((received = ::recv(relay, chunk, sizeof chunk, MSG_DONTWAIT)) > 0)
        pending.append(chunk, received);
    // The piece after the last newline is either empty or an unfinished line, so it is dropped:
    // "a\nb" gives just "a". Nothing is removed from pending, so the unfinished part is completed
    // by a later call, and each call returns all lines since the start, not just the new ones.
    QList<QByteArray> lines = pending.split('\n');
    lines.removeLast();
    return lines;
}

} // namespace

TEST(RemoteDesktopRulesTest, thePointerLandsOnThePicturesPixelsWhereverItIsShown)
{
    const QSize picture(64, 48);
    // In the tall view one picture pixel covers 200 / 64 = 3.125 view pixels. The point (100, 200)
    // therefore becomes x = 100 / 3.125 = 32 and y = (200 - 125) / 3.125 = 24. Points outside the
    // band keep their x and take the nearest row, 0 or 47. At twice the size, 127 / 2 = 63.5 is
    // cut to 63, which keeps it inside the picture.
    const struct
    {
        const char* name;
        QSize area;
        QPointF at;
        std::optional<QPoint> pixel;
    } cases[] = {
        { "same size", { 64, 48 }, { 10, 20 }, QPoint(10, 20) },
        { "twice as large", { 128, 96 }, { 127, 95 }, QPoint(63, 47) },
        // A tall view shows the picture in a band across its middle: 200 wide, 150 high, from y = 125.
        { "band's top left", { 200, 400 }, { 0, 125 }, QPoint(0, 0) },
        { "band's middle", { 200, 400 }, { 100, 200 }, QPoint(32, 24) },
        { "above the band, clamped", { 200, 400 }, { 50, 10 }, QPoint(16, 0) },
        { "below the band, clamped", { 200, 400 }, { 199, 399 }, QPoint(63, 47) },
        { "no picture", { 200, 400 }, { 10, 10 }, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A case without an expected pixel is run with an invalid size, which stands for a view
        // that has not received a picture yet.
        const QSize shown = c.pixel ? picture : QSize();
        EXPECT_EQ(RemoteDesktopRules::remotePoint(c.area, shown, c.at), c.pixel);
    }
    EXPECT_EQ(RemoteDesktopRules::fittedRect({ 200, 400 }, picture), QRect(0, 125, 200, 150));
}

TEST(RemoteDesktopRulesTest, buttonsWheelAndKeysBecomeTheLinesTheSharingSideTurnsIntoTheSameEvents)
{
    using Kind = PortalInput::Kind;
    const QPoint at(7, 9);
    // X and Wayland number keys 8 above the Linux codes: 38 is A (30), 119 is Delete (111, an extended key).
    const struct
    {
        const char* name;
        std::optional<QByteArray> line;
        QList<PortalInput> events;
    } cases[] = {
        { "left down", RemoteDesktopRules::buttonLine(Qt::LeftButton, true, at),
            { { Kind::pointerMotion, 7, 9 }, { Kind::button, 0, 0, 0x110, true } } },
        { "right up", RemoteDesktopRules::buttonLine(Qt::RightButton, false, at),
            { { Kind::pointerMotion, 7, 9 }, { Kind::button, 0, 0, 0x111, false } } },
        { "middle down", RemoteDesktopRules::buttonLine(Qt::MiddleButton, true, at),
            { { Kind::pointerMotion, 7, 9 }, { Kind::button, 0, 0, 0x112, true } } },
        { "back button", RemoteDesktopRules::buttonLine(Qt::BackButton, true, at), {} },
        { "wheel up", RemoteDesktopRules::wheelLine(120, at), { { Kind::scroll, 0, 0, 0, false, -1 } } },
        { "wheel down", RemoteDesktopRules::wheelLine(-240, at), { { Kind::scroll, 0, 0, 0, false, 1 } } },
        { "no turn", RemoteDesktopRules::wheelLine(0, at), {} },
        { "A down", RemoteDesktopRules::keyLine(38, false), { { Kind::key, 0, 0, 30, true } } },
        { "A up", RemoteDesktopRules::keyLine(38, true), { { Kind::key, 0, 0, 30, false } } },
        { "Delete down", RemoteDesktopRules::keyLine(119, false), { { Kind::key, 0, 0, 111, true } } },
        { "no key code", RemoteDesktopRules::keyLine(0, false), {} },
        { "a key RDP has no code for", RemoteDesktopRules::keyLine(8 + 240, false), {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Input that cannot be passed on has to give no line, not an empty or malformed one.
        EXPECT_EQ(c.line.has_value(), !c.events.isEmpty());
        if (c.line) {
            EXPECT_TRUE(c.line->endsWith('\n'));
            // The parser takes a line without its newline, which is cut off here just as linesFrom
            // does when it splits the stream.
            EXPECT_EQ(portalInputs(c.line->chopped(1)), c.events);
        }
    }
}

TEST(RemoteDesktopRulesTest, theCountdownCutsTowardsZeroAndStopsThere)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Fractions are cut, not rounded: 2900 ms shows 2. With 999 ms left the display is already 0
    // and Allow is off, so nobody can accept in the last moment before the request expires. A time
    // in the past stays at 0 instead of going negative.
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
    // The first case has all three reasons at once and expects the desktop notice; the second has
    // two and expects the terminal one. A single notice is returned, so the order of the checks
    // decides what the person reads.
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
        // The extra half second in 27500 is slack: building and rendering the overlay takes some
        // time, and the countdown must still read 27 when it is compared.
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
        // Both buttons are clicked in turn, and the overlay reports each click without closing
        // itself. An open request therefore gives true and then false, an expired one just false.
        EXPECT_EQ(answers, c.allow ? (QList<bool> { true, false }) : QList<bool> { false });
    }
}

TEST(RDPConsentOverlayTest, theCountdownReachesZeroAndAllowTurnsOff)
{
    // 1200 ms shows as 1 at first, with 200 ms of slack for building the overlay, and drops to 0
    // soon after, so the test stays short while the real timer runs.
    RDPConsentOverlay overlay(request("bo@example.com", 1200), [](bool) {});
    EXPECT_EQ(overlay.remaining(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return overlay.remaining() == 0; }));
    EXPECT_FALSE(overlay.findChild<QPushButton*>(QStringLiteral("consentAllow"))->isEnabled());
}

// Gives each widget test its own gate, notifier and session, and helpers to build the widget,
// install a viewer and start a session asked for by this side. Tests begin with widget(), then
// move the session along and watch the widget follow.
class RemoteDesktopWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_bin = test::processRoot() + QStringLiteral("/bin");
        const test::TestsOwnReads own;
        ASSERT_TRUE(QDir().mkpath(m_bin));
    }

    // The file is empty; it just has to exist and be executable, because the tests look for the
    // viewer but do not start it.
    void installViewer()
    {
        const test::TestsOwnReads own;
        QFile viewer(m_bin + QStringLiteral("/zarvo_rdp_mac"));
        ASSERT_TRUE(viewer.open(QIODevice::WriteOnly));
        viewer.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    std::unique_ptr<RemoteDesktopWidget> widget(bool allowIncoming)
    {
        // The widget is built on a reference to this model, so the model must not move or die
        // first. A std::list keeps its elements in place when more are added, and the fixture
        // outlives the unique_ptr that a test holds.
        SessionRemoteDesktopModel& model = m_models.emplace_back(
            m_session, m_gate,
            [allowIncoming] {
                return RDPSettings { allowIncoming, true, QString() };
            },
            RemoteAccess::ProgramPlaces { m_bin, {}, { m_bin } });
        auto made = std::make_unique<RemoteDesktopWidget>(model);
        made->resize(500, 600);
        // The setting is read on the model's queue.
        EXPECT_TRUE(test::waitUntil([&] { return made->findChild<QLabel*>(QStringLiteral("incomingStatus")); }));
        return made;
    }

    // Off the GUI thread, as the session starter's queue runs it: the frame socket's folder is made there.
    void viewFrames(int relay, bool viewingOnly)
    {
        std::expected<void, RemoteDesktopError> started;
        // sync returns after the block has run, so started is filled in when it is checked. The
        // assertion leaves just this helper, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        m_starts.sync([&] { started = startFrameViewer(m_session, QStringLiteral("s-1"), relay, viewingOnly); });
        ASSERT_TRUE(started.has_value()) << started.error().description().toStdString();
    }

    // Session "s-1", asked for by this side, before its relay comes.
    void startOutgoingSession()
    {
        // connect records the peer and the mode, and the next call gives that attempt its session
        // id. The id has to be the "s-1" that viewFrames and awaitShare use.
        m_session.connect(
            RDPPeer { "d1", "ana@example.com", "Example", false, std::nullopt }, SessionMode::remoteDesktop);
        m_session.outgoingSessionStarted(QStringLiteral("s-1"));
    }

    QString m_bin;
    FakeGate m_gate;
    RecordingNotifier m_notifier;
    // Members are destroyed from last to first: the queue and the models go before the session
    // they work on, and the session goes before the gate and the notifier it was given. Keep this
    // order when adding members.
    RDPSession m_session { m_gate, m_notifier, [](const QString&) {} };
    std::list<SessionRemoteDesktopModel> m_models;
    SerialQueue m_starts { "RemoteDesktopWidgetTest.starts" };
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
        // The policy is set before the widget is built, so the header and the notices already
        // start from it.
        m_gate.desktop = c.desktop;
        m_gate.terminal = c.terminal;
        auto view = widget(c.allowIncoming);
        view->setScreenPermission(c.permission);
        view->setConnected(c.connected);
        test::render(*view, QStringLiteral("rdp-widget-%1").arg(QLatin1String(c.name)));
        EXPECT_EQ(labelText(*view, "incomingStatus"), c.status);
        // The blocked cases are also disconnected, yet they expect no VPN banner: policy takes its
        // place. The case with incoming requests off lacks the permission too and shows no banner,
        // since nothing would be shared.
        EXPECT_EQ(bannerTexts(*view), c.banners);
        // The button that opens the permission settings must exist in the one case with that
        // banner and be absent everywhere else.
        EXPECT_EQ(view->findChild<QPushButton*>(QStringLiteral("openPermissionSettings")) != nullptr,
            c.name == std::string("no-permission"));
        EXPECT_EQ(labelText(*view, "noPeers"), "No one else is available right now.");
    }
}

TEST_F(RemoteDesktopWidgetTest, peerRowsShowBusyAndFreeDevicesAndTheViewerReason)
{
    auto view = widget(true);
    view->setConnected(true);
    // The second peer has no e-mail, so its row falls back to the device id, and it is busy, which
    // replaces the company in the subtitle and turns its menu off.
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
    // The viewer is looked for on the model's queue.
    ASSERT_TRUE(test::waitUntil([&] { return menus[0]->menu()->actions().size() == 4; }));
    // Without a viewer the menu has four entries: viewing is off, the second entry stays usable,
    // and a separator and the reason follow. The count is awaited first, because indexing a
    // shorter list would be out of range.
    const QList<QAction*> items = menus[0]->menu()->actions();
    EXPECT_EQ(items[0]->text(), "View screen");
    EXPECT_FALSE(items[0]->isEnabled());
    EXPECT_TRUE(items[1]->isEnabled());
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_TRUE(items[3]->text().startsWith("No remote-desktop viewer is installed"));

    installViewer();
    view->refresh();
    QCoreApplication::processEvents();
    test::render(*view, QStringLiteral("rdp-widget-peers"));
    // The menu is looked up again after the refresh instead of using the pointers from before it.
    QMenu* menu = view->findChildren<QToolButton*>(QStringLiteral("connectMenu")).first()->menu();
    EXPECT_TRUE(test::waitUntil([&] { return menu->actions().first()->isEnabled(); }));
    // With a viewer found, the separator and the reason are gone and the two actions remain.
    EXPECT_EQ(menu->actions().size(), 2);

    view->setConnected(false);
    QCoreApplication::processEvents();
    // Losing the connection turns off the menu of the free device as well, not just that of the
    // busy one.
    for (QToolButton* menu : view->findChildren<QToolButton*>(QStringLiteral("connectMenu"))) {
        EXPECT_FALSE(menu->isEnabled());
    }
}

TEST_F(RemoteDesktopWidgetTest, aLiveSessionWaitsForItsFirstFrameThenShowsIt)
{
    auto view = widget(true);
    startOutgoingSession();
    // A session that has an id but no relay must not show the session view yet, so the widget is
    // refreshed and checked between the two steps.
    view->refresh();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("sessionView")), nullptr); // no relay yet

    int relay[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, relay), 0);
    // From here the test closes just its own end, relay[1]; the other end is left to the session.
    m_session.attachRelay(relay[0], {});
    view->refresh();
    QCoreApplication::processEvents();
    const QImage waiting = test::render(*view, QStringLiteral("rdp-widget-session-waiting"));
    EXPECT_EQ(labelText(*view, "sessionActive"), "Session active");
    EXPECT_EQ(labelText(*view, "waitingText"), "Waiting for the first frame…");

    m_session.storeFrame(redJpeg());
    // The stored bytes reach the widget as a decoded image some time later, so the picture is
    // awaited before rendering.
    ASSERT_TRUE(test::waitUntil([&] { return !view->frame().isNull(); }));
    QCoreApplication::processEvents();
    const QImage shown = test::render(*view, QStringLiteral("rdp-widget-session-frame"), test::Backdrop::none);
    // The picture is fitted into the middle of its area, so the centre of the widget shows it
    // whatever bands lie around it.
    EXPECT_TRUE(test::near(test::pixel(shown, shown.width() / 2, shown.height() / 2), Qt::red));

    view->findChild<QPushButton*>(QStringLiteral("endSession"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return view->findChild<QWidget*>(QStringLiteral("peerList")) != nullptr; }));
    EXPECT_FALSE(m_session.snapshot().isLive());
    ::close(relay[1]);
}

TEST_F(RemoteDesktopWidgetTest, onADesktopThatTakesInputThePointerAndKeysGoBackOnTheRelay)
{
    auto view = widget(true);
    // The widget is really shown here, unlike in the rendering tests, because the screen needs a
    // layout and keyboard focus to take input.
    view->show();
    startOutgoingSession();
    int relay[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, relay), 0);
    ASSERT_NO_FATAL_FAILURE(viewFrames(relay[0], false));
    // Passing false for viewing only is what makes the session take input; the focus policy
    // checked below follows from it.
    EXPECT_TRUE(m_session.snapshot().takesInput);
    const QByteArray picture = jpegMessage(redJpeg());
    ASSERT_EQ(::send(relay[1], picture.constData(), size_t(picture.size()), MSG_NOSIGNAL), picture.size());
    ASSERT_TRUE(test::waitUntil([&] { return view->findChild<QWidget*>(QStringLiteral("sessionScreen")); }));
    QWidget* screen = view->findChild<QWidget*>(QStringLiteral("sessionScreen"));
    EXPECT_EQ(screen->focusPolicy(), Qt::StrongFocus);
    // Its size comes with the layout its arrival asked for; the picture's place is taken from that size.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    screen->setFocus();

    // The same rule that the pointer mapping is built on tells where the picture lies, so the test
    // does not depend on the exact layout. QRect's bottomRight is the last pixel inside, which is
    // why it maps to (63, 47) and not to (64, 48).
    const QRect shown = RemoteDesktopRules::fittedRect(screen->size(), QSize(64, 48));
    const QPointF topLeft = shown.topLeft();
    const QPointF bottomRight = shown.bottomRight();
    // Qt passes both the button that changed and the buttons held after the event. After a press
    // the button is held; after a move or a release here none is.
    const auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButton button) {
        QMouseEvent event(type, at, screen->mapToGlobal(at), button,
            type == QEvent::MouseButtonPress ? button : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(screen, &event);
    };
    mouse(QEvent::MouseMove, topLeft, Qt::NoButton);
    mouse(QEvent::MouseButtonPress, bottomRight, Qt::LeftButton);
    // Let go off the picture: the button still comes up, at its edge.
    mouse(QEvent::MouseButtonRelease, QPointF(bottomRight.x(), screen->height() - 1), Qt::LeftButton);
    // The negative turn of 120 has to come out as one scroll step of 1, the direction tested with
    // wheelLine above.
    QWheelEvent wheel(topLeft, screen->mapToGlobal(topLeft), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(screen, &wheel);
    // The native scan code 38 is what counts, and it becomes key 30 on the relay. The second
    // release is marked as an auto-repeat and must send nothing; otherwise the other computer
    // would see the key come up while it is still held.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0, 0, QStringLiteral("a"));
    QKeyEvent repeatedRelease(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, 38, 0, 0, QStringLiteral("a"), true);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, 38, 0, 0, QStringLiteral("a"));
    QCoreApplication::sendEvent(screen, &press);
    QCoreApplication::sendEvent(screen, &repeatedRelease);
    QCoreApplication::sendEvent(screen, &release);

    using Kind = PortalInput::Kind;
    // Six inputs that count give eight events, since the press and the release each bring a move
    // with them. The release happens below the picture and still reports (63, 47), clamped to the
    // edge.
    const QList<PortalInput> expected { { Kind::pointerMotion, 0, 0 }, { Kind::pointerMotion, 63, 47 },
        { Kind::button, 0, 0, 0x110, true }, { Kind::pointerMotion, 63, 47 }, { Kind::button, 0, 0, 0x110, false },
        { Kind::scroll, 0, 0, 0, false, 1 }, { Kind::key, 0, 0, 30, true }, { Kind::key, 0, 0, 30, false } };
    QByteArray pending;
    QList<PortalInput> events;
    ASSERT_TRUE(test::waitUntil([&] {
        // linesFrom returns all lines since the start on each poll, so the list is rebuilt; adding
        // to it would count earlier events twice.
        events.clear();
        for (const QByteArray& line : linesFrom(relay[1], pending))
            events << portalInputs(line);
        return events.size() >= expected.size();
    })) << pending.toStdString();
    // The wait accepts more events than expected, so that the exact comparison here can show a
    // surplus one, such as from the repeated release.
    EXPECT_EQ(events, expected);

    // The other side's relay ends: the session ends here too, and the person is told.
    ::close(relay[1]);
    ASSERT_TRUE(test::waitUntil([&] { return view->findChild<QWidget*>(QStringLiteral("peerList")) != nullptr; }));
    // Both the id and the input flag must be cleared, or a later session could start with the old
    // one's state.
    EXPECT_FALSE(m_session.snapshot().activeSessionID);
    EXPECT_FALSE(m_session.snapshot().takesInput);
    EXPECT_TRUE(std::ranges::any_of(m_notifier.all(), [](const NotificationRecord& record) {
        return record.message.startsWith(QLatin1String("The other computer stopped sharing its screen, or the "
                                                       "connection to it was lost"));
    }));
}

TEST_F(RemoteDesktopWidgetTest, aDesktopThatOnlyShowsItsScreenTakesNothingAndSaysSo)
{
    auto view = widget(true);
    startOutgoingSession();
    int relay[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, relay), 0);
    ASSERT_NO_FATAL_FAILURE(viewFrames(relay[0], true));
    EXPECT_FALSE(m_session.snapshot().takesInput);
    // The person is told as soon as the viewer starts, before any picture has arrived, so this is
    // checked ahead of the first send.
    EXPECT_TRUE(std::ranges::any_of(m_notifier.all(),
        [](const NotificationRecord& record) { return record.message.contains(QLatin1String("viewing only")); }));
    const QByteArray picture = jpegMessage(redJpeg());
    ASSERT_EQ(::send(relay[1], picture.constData(), size_t(picture.size()), MSG_NOSIGNAL), picture.size());
    ASSERT_TRUE(test::waitUntil([&] { return view->findChild<QWidget*>(QStringLiteral("sessionScreen")); }));
    // Without a focus policy the screen cannot take the keyboard by a click or by Tab, so keys are
    // not captured for a desktop that would ignore them.
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("sessionScreen"))->focusPolicy(), Qt::NoFocus);
    // Ended from this side while the other end of the relay is still open, the reverse of the
    // order in the test above.
    m_session.endSession();
    ::close(relay[1]);
}

TEST_F(RemoteDesktopWidgetTest, whileTheOtherPersonChoosesWhatToShareTheWaitShowsAndCanBeGivenUp)
{
    auto view = widget(true);
    startOutgoingSession();
    // Atomic, so that the callback may set it from another thread while the test polls it.
    std::atomic<bool> woken = false;
    m_session.awaitShare(QStringLiteral("s-1"), [&] { woken = true; });
    ASSERT_TRUE(
        test::waitUntil([&] { return view->findChild<QWidget*>(QStringLiteral("shareChoiceView")) != nullptr; }));
    test::render(*view, QStringLiteral("rdp-widget-choosing"));
    // The name comes from the peer given to connect in startOutgoingSession, which shows that the
    // wait view knows whom it is waiting for.
    EXPECT_EQ(labelText(*view, "choosingText"),
        "ana@example.com is choosing what to share. That can take a few minutes; you can stop waiting at any time.");

    // Giving up has to do two things: run the callback, so that whoever waits can stop, and end
    // the session, so that the peer list returns.
    view->findChild<QPushButton*>(QStringLiteral("stopWaiting"))->click();
    EXPECT_TRUE(test::waitUntil([&] { return woken.load(); }));
    ASSERT_TRUE(test::waitUntil([&] { return view->findChild<QWidget*>(QStringLiteral("peerList")) != nullptr; }));
    EXPECT_FALSE(m_session.snapshot().isAwaitingShare());

    // A wait that begins after its session ended is woken at once.
    bool late = false;
    m_session.awaitShare(QStringLiteral("s-1"), [&] { late = true; });
    // Checked without waiting, and late is a plain bool: the callback has to run before awaitShare
    // returns. If it were stored instead, the waiter would hang, as the end that should wake it
    // has already passed.
    EXPECT_TRUE(late);
    // The late call must not mark the ended session as waiting again, or the widget would return
    // to the choosing view.
    EXPECT_FALSE(m_session.snapshot().awaitingShare);
}
