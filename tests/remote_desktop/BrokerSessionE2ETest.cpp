// Two clients meet through a broker stub (the management-server fixture) and a relay stub on loopback: the one
// that accepted shares its Xvfb screen through the real shadow server, the one that asked sees it through the
// real viewer in its widget; on a headless Wayland desktop the portal's screen goes over the relay as frames.
#include "GuiThreadReads.h"
#include "ManagementServer.h"
#include "RecordingNotifier.h"
#include "TestSupport.h"
#include "ViewerPeers.h"
#include "WaylandDesktop.h"

#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/RemoteDesktop/HostLaunch.h"
#include "ZarvoClient/RemoteDesktop/RDPSession.h"
#include "ZarvoClient/RemoteDesktop/RelayConnection.h"
#include "ZarvoClient/RemoteDesktop/SessionStarter.h"
#include "ZarvoClient/RemoteDesktop/ViewerLaunch.h"
#include "ZarvoClient/Security/Policy/RemoteAccessGate.h"
#include "ZarvoClient/UI/Features/RemoteDesktop/RemoteDesktopRules.h"
#include "ZarvoClient/UI/Features/RemoteDesktop/RemoteDesktopWidget.h"
#include "ZarvoClient/UI/Model/SessionRemoteDesktopModel.h"
#include "ZarvoFoundation/SerialQueue.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zarvo;
using namespace zarvo::test::viewer;
using namespace std::chrono_literals;

namespace {

// Answers no to both questions, so policy never decides the outcome of a session in these tests.
class OpenGate final : public RemoteAccessGate
{
public:
    bool blocksRemoteDesktop() const override { return false; }
    bool blocksRemoteTerminal() const override { return false; }
};

// Joins the two connections that open with the same token line and copies between them.
class RelayStub final : public QObject
{
public:
    RelayStub()
    {
        // No port is given, so the system picks a free one and port() reports it.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several pending sockets, so the loop takes them all.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++m_connections;
                // The socket belongs to the server until here. From now on it is deleted together
                // with the stub.
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readToken(socket); });
            }
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    // Counts accepted sockets, while joined() counts pairs: a session whose two sides both arrived
    // gives 2 and 1.
    int connections() const { return m_connections; }
    int joined() const { return m_joined; }

private:
    void readToken(QTcpSocket* socket)
    {
        // The token may arrive in pieces. Nothing is consumed until its line is complete, and the
        // next readyRead tries again.
        if (!socket->canReadLine())
            return;
        // The token handler must go before the sockets are piped, or it would take later session
        // data for another token line.
        QObject::disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        const QByteArray token = socket->readLine().trimmed();
        // take() also removes the entry, so a third socket with the same token would wait for a
        // partner of its own. For an unknown token it gives null, and this socket becomes the one
        // that waits.
        if (QTcpSocket* waiting = m_waiting.take(token)) {
            pipe(waiting, socket);
            pipe(socket, waiting);
            ++m_joined;
        } else {
            m_waiting.insert(token, socket);
        }
    }

    static void pipe(QTcpSocket* from, QTcpSocket* to)
    {
        // `to` is the context object, so the copying stops by itself once the receiving socket is
        // deleted.
        QObject::connect(from, &QTcpSocket::readyRead, to, [from, to] { to->write(from->readAll()); });
        // Closing one side closes the other, which is how the end of one client reaches its
        // partner through the relay. disconnectFromHost() first lets written data go out.
        QObject::connect(from, &QTcpSocket::disconnected, to, [to] { to->disconnectFromHost(); });
        // Bytes that came in behind the token line are already buffered and were announced before
        // this connection existed. Without this copy they would stay here until more data arrived.
        if (from->bytesAvailable() > 0)
            to->write(from->readAll());
    }

    QTcpServer m_server;
    // Sockets whose token has been read and whose partner has not come yet, keyed by the token
    // without its line end.
    QHash<QByteArray, QTcpSocket*> m_waiting;
    int m_connections = 0;
    int m_joined = 0;
};

QByteArray frame(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QList<QJsonObject> framesOf(const test::ManagementServer& broker, int connection)
{
    QList<QJsonObject> frames;
    // A connection that does not exist yet gives an empty list, so callers can poll with this
    // before the client has connected.
    if (broker.connectionCount() > connection) {
        for (const QByteArray& text : broker.connection(connection).textFrames)
            frames << QJsonDocument::fromJson(text).object();
    }
    return frames;
}

// The processes running `name` that this process started and has not reaped.
int childrenNamed(const QString& name)
{
    int count = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        // Folders that are no process, and processes that ended after the listing, have no stat
        // file to open and are skipped.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromLatin1(stat.readAll());
        // The name in the parentheses may itself hold spaces or a ")", so fields are counted from
        // the last ")". From "12 (a b) S 7 ..." this leaves "S", "7" and so on, which puts the
        // parent's process id at index 1.
        const QStringList after = line.section(u')', -1).split(u' ', Qt::SkipEmptyParts);
        // The kernel keeps just 15 characters of the name, so "freerdp-shadow-cli" has to be
        // looked up as "freerdp-shadow-".
        if (line.contains(u'(' + name.left(15) + u')') && after.size() > 1 && after[1].toInt() == ::getpid())
            ++count;
    }
    return count;
}

bool isRed(const QImage& image)
{
    // There may be no picture yet. Answering false lets the caller go on polling.
    if (image.isNull())
        return false;
    // The desktops are painted in one colour, so the middle pixel stands for the picture and stays
    // clear of borders. The limits leave some room for shifts in colour on the way.
    const QColor colour = image.pixelColor(image.width() / 2, image.height() / 2);
    return colour.red() > 230 && colour.green() < 30 && colour.blue() < 30;
}

bool isGreen(const QImage& image)
{
    if (image.isNull())
        return false;
    // The Wayland desktop is painted 0, 200, 0: green may drop by up to 29, and red and blue may
    // rise to 59.
    const QColor colour = image.pixelColor(image.width() / 2, image.height() / 2);
    return colour.green() > 170 && colour.red() < 60 && colour.blue() < 60;
}

// One accepted request from the viewer's "request_session" to its end on both sides. `shows` tells when the
// viewer's widget shows the shared screen; the shadow server runs for it when `throughShadowServer`. The viewer
// ends the session, or else `stopSharing` makes the sharing desktop stop by itself.
void shareThroughBroker(bool (*shows)(const QImage&), bool throughShadowServer, RecordingNotifier& notifier,
    const std::function<void()>& stopSharing = {})
{
    const std::optional<QString> fingerprint = shadowCertificateFingerprint();
    ASSERT_TRUE(fingerprint);

    test::ManagementServer broker;
    ASSERT_EQ(broker.startError(), QString());
    {
        // The guard lives only for this block, around the one write. The setting must be in place
        // before a session opens its wss connection, because the broker stub's certificate comes
        // from this CA.
        const test::TestsOwnReads own;
        Preferences::setValue(QStringLiteral("zarvo.development.trustedCAFile"), broker.caCertificatePath());
    }
    RelayStub relay;
    QStringList ended;
    // Both sessions live in this process and publish on the one shared bus, so `ended` collects
    // the reasons of both sides. That is why the waits below ask for two entries.
    EventBus::Subscription subscription = EventBus::shared().subscribe([&](const AppEvent& event) {
        if (const auto* end = std::get_if<AppEvents::rdpSessionEnded>(&event))
            ended << end->reason;
    });

    OpenGate gate;
    const RemoteAccess::ProgramPlaces places { zarvo::test::binDirectory(),
        { QStringLiteral("/usr/bin/freerdp-shadow-cli") }, {} };
    RDPSession host(gate, notifier);
    RDPSession viewer(gate, notifier);
    // Each session has its starter before its control plane opens, so a relay frame finds it in
    // place.
    SessionStarter hostStarter(host, places);
    SessionStarter viewerStarter(viewer, places);
    // The second flag asks for confirmation, so the incoming request below stays pending until the
    // test answers it.
    const RDPSettings settings { true, true,
        QStringLiteral("wss://%1/api/v1/client/ws/rdp-broker").arg(broker.host()) };
    // The host's socket is the broker's first connection, the viewer's its second.
    ASSERT_TRUE(host.openControlPlane(settings).has_value());
    // Waiting here before the viewer opens its socket is what fixes the indexes: 0 is the host and
    // 1 the viewer in each sendText() and framesOf() below.
    ASSERT_TRUE(zarvo::test::waitUntil([&] { return host.snapshot().controlPlaneOpen; }));
    ASSERT_TRUE(viewer.openControlPlane(settings).has_value());
    ASSERT_TRUE(zarvo::test::waitUntil([&] { return viewer.snapshot().controlPlaneOpen; }));

    ASSERT_TRUE(viewer.connect(RDPPeer { QStringLiteral("host-device"), QStringLiteral("ana@example.com"),
                                   QStringLiteral("Example"), false, QStringLiteral("linux") },
        SessionMode::remoteDesktop));
    // The stub routes nothing by itself. The test waits for the viewer's request and then plays
    // the broker, sending each side the frame it would get.
    ASSERT_TRUE(zarvo::test::waitUntil([&] { return !framesOf(broker, 1).isEmpty(); }));
    // The expiry is taken from the current time, 60 seconds ahead, so the request is still valid
    // when it is answered.
    broker.sendText(0,
        frame({ { "type", "session_request" }, { "session_id", "s-1" }, { "from_device_id", "viewer-device" },
            { "from_email", "bo@example.com" }, { "from_company", "Example" },
            { "expires_at", QDateTime::currentDateTimeUtc().addSecs(60).toString(Qt::ISODateWithMs) } }));
    ASSERT_TRUE(zarvo::test::waitUntil([&] { return host.snapshot().pendingConsent.has_value(); }));
    host.respondToConsent(QStringLiteral("s-1"), true);
    // The viewer has no active session until this frame names one. The relay frames below carry
    // the same id.
    broker.sendText(1, frame({ { "type", "session_started" }, { "session_id", "s-1" } }));
    ASSERT_TRUE(zarvo::test::waitUntil([&] { return viewer.snapshot().activeSessionID.has_value(); }));

    // Locals are destroyed in reverse order, so the widget goes before the model it shows, and the
    // model before the session it was given.
    SessionRemoteDesktopModel model(
        viewer, gate, [] { return RDPSettings {}; }, places);
    RemoteDesktopWidget widget(model);
    widget.resize(500, 600);
    // Both sides get the same token, which is what makes the relay stub join their two
    // connections.
    const QJsonObject relayFrame { { "type", "session_relay" }, { "session_id", "s-1" }, { "relay_host", "127.0.0.1" },
        { "relay_port", relay.port() }, { "relay_token", "t-1" } };
    broker.sendText(0, frame(relayFrame));
    QJsonObject viewerRelay = relayFrame;
    // Only the viewer is told the fingerprint of the certificate that the other end will present.
    viewerRelay.insert(QStringLiteral("certificate_sha256"), *fingerprint);
    broker.sendText(1, frame(viewerRelay));

    // This one wait spans both relay connections, the start of the real programs and the first
    // picture, hence the longer limit.
    ASSERT_TRUE(zarvo::test::waitUntil([&] { return shows(widget.frame()); }, 60s));
    EXPECT_EQ(relay.joined(), 1);
    // Both sides run in this process, so its children show the whole session: one shadow server
    // and one viewer program, or neither when the screen travels as frames.
    EXPECT_EQ(childrenNamed(QStringLiteral("freerdp-shadow-cli")), throughShadowServer ? 1 : 0);
    EXPECT_EQ(childrenNamed(QStringLiteral("zarvo_rdp_mac")), throughShadowServer ? 1 : 0);
    // The answer to the request is the first thing the host sends. Whole objects are compared, so
    // an extra field would fail as well.
    EXPECT_EQ(framesOf(broker, 0).first(),
        (QJsonObject { { "type", "session_response" }, { "session_id", "s-1" }, { "accept", true } }));

    // The two endings exclude each other: this branch returns before the viewer's end button is
    // used.
    if (stopSharing) {
        stopSharing();
        // The sharing side ends the session at the broker; the relay's end ends it at the viewing side.
        ASSERT_TRUE(zarvo::test::waitUntil([&] { return ended.size() >= 2; }));
        const QJsonObject endFrame { { "type", "end_session" }, { "session_id", "s-1" } };
        // The host has already sent its session_response, so the list is not empty when last() is
        // called.
        EXPECT_TRUE(zarvo::test::waitUntil([&] { return framesOf(broker, 0).last() == endFrame; }));
        EXPECT_FALSE(host.snapshot().activeSessionID);
        EXPECT_FALSE(viewer.snapshot().activeSessionID);
        const QList<NotificationRecord> told = notifier.all();
        // Both sessions report to the one notifier, so the notice for each side is searched for in
        // the same list. Only the start of the message is compared.
        for (const char* notice : { "This computer stopped sharing its screen: the desktop ended",
                 "The other computer stopped sharing its screen" }) {
            EXPECT_TRUE(std::ranges::any_of(told, [notice](const NotificationRecord& record) {
                return record.message.startsWith(QLatin1String(notice));
            })) << notice;
        }
        // With the session over, the widget goes back to the list of peers.
        ASSERT_TRUE(zarvo::test::waitUntil([&] { return widget.findChild<QWidget*>(QStringLiteral("peerList")); }));
        return;
    }

    // The button is found by its object name, so renaming it in the widget stops the test here.
    auto* end = widget.findChild<QPushButton*>(QStringLiteral("endSession"));
    ASSERT_NE(end, nullptr);
    end->click();
    // The viewer stops on the session's thread.
    EXPECT_TRUE(zarvo::test::waitUntil([] { return childrenNamed(QStringLiteral("zarvo_rdp_mac")) == 0; }));
    // The viewer's first frame was its session request, so its end is the second one, at index 1.
    ASSERT_TRUE(zarvo::test::waitUntil([&] { return framesOf(broker, 1).size() >= 2; }));
    EXPECT_EQ(framesOf(broker, 1)[1], (QJsonObject { { "type", "end_session" }, { "session_id", "s-1" } }));
    // The broker passes the end on to the side that shares its screen.
    broker.sendText(0, frame({ { "type", "session_ended" }, { "session_id", "s-1" } }));
    ASSERT_TRUE(zarvo::test::waitUntil([&] { return ended.size() >= 2; }));
    // The order counts too: the viewer ended the session itself, and the host hears of it from the
    // frame sent just above.
    EXPECT_EQ(ended, (QStringList { "closed_by_viewer", "peer_disconnected" }));
    EXPECT_EQ(childrenNamed(QStringLiteral("freerdp-shadow-cli")), 0);
    EXPECT_FALSE(host.snapshot().activeSessionID);
}

// The PipeWire nodes of a screen being shared: the portal's source and this process's stream.
bool sharesVideo(const test::WaylandDesktop& desktop)
{
    // Keeps the nodes whose text contains "Video", so other PipeWire nodes of the desktop do not
    // count.
    return desktop.pipeWireNodes().filter(QStringLiteral("Video")).size() > 0;
}

} // namespace

TEST(BrokerSessionE2ETest, anAcceptedRequestSharesTheScreenThroughTheRelayAndEndsOnBothSides)
{
    // Declared first, the display outlives everything that shares it. It is painted before the
    // session starts, so the first full picture is already red.
    XDisplay display;
    ASSERT_TRUE(display.start(320, 240));
    ASSERT_TRUE(display.run(QStringLiteral("xsetroot"), { QStringLiteral("-solid"), QStringLiteral("red") }));
    // The shadow host shares the display it inherits.
    qputenv("DISPLAY", display.name().toLocal8Bit());
    RecordingNotifier notifier;
    shareThroughBroker(isRed, true, notifier);
}

TEST(BrokerSessionE2ETest, onAWaylandDesktopThePortalsScreenReachesTheViewerAndEndsWithTheSession)
{
    test::WaylandDesktop desktop;
    // Green sets this desktop apart from the red X display of the other tests, so the colour check
    // also tells which source was shared.
    ASSERT_TRUE(desktop.start(QColor(0, 200, 0))) << desktop.failure().toStdString();
    RecordingNotifier notifier;
    // With false the helper expects neither a shadow server nor a viewer program, since the
    // portal's screen goes over the relay as frames.
    shareThroughBroker(isGreen, false, notifier);
    // The wlroots portal takes no input: the viewing side was told so.
    const QList<NotificationRecord> told = notifier.all();
    // The order and number of notices are left open, as the same notifier also gets those of the
    // other side.
    EXPECT_TRUE(std::ranges::any_of(told, [](const NotificationRecord& record) {
        return record.message.contains(QLatin1String("allows viewing only"));
    }));
    // The portal's session and its PipeWire stream are gone with the session.
    EXPECT_TRUE(zarvo::test::waitUntil([&] { return !sharesVideo(desktop); }))
        << desktop.pipeWireNodes().join(u',').toStdString();
}

TEST(BrokerSessionE2ETest, aWaylandDesktopThatStopsSharingEndsTheSessionOnBothSidesWithANotice)
{
    test::WaylandDesktop desktop;
    ASSERT_TRUE(desktop.start(QColor(0, 200, 0))) << desktop.failure().toStdString();
    RecordingNotifier notifier;
    // The callback takes the portal away in mid-session and selects the helper's other ending, in
    // which nobody presses the end button.
    shareThroughBroker(isGreen, false, notifier, [&] { desktop.stopPortalBackend(); });
    EXPECT_TRUE(zarvo::test::waitUntil([&] { return !sharesVideo(desktop); }))
        << desktop.pipeWireNodes().join(u',').toStdString();
}

TEST(BrokerSessionE2ETest, onAWaylandDesktopThatTakesInputTheViewersPointerAndKeysArriveAsPortalCalls)
{
    test::WaylandDesktop desktop;
    ASSERT_TRUE(desktop.start(QColor(0, 200, 0), false)) << desktop.failure().toStdString();
    // The wlroots portal is told to take the output HEADLESS-1 without a chooser, since nobody is
    // there to pick one.
    ASSERT_TRUE(desktop.restartPortalBackend(QStringLiteral("chooser_type=none\noutput_name=HEADLESS-1\n")))
        << desktop.failure().toStdString();
    Program portal(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral(RDP_TEST_DIR "/remote_desktop_portal_fake.py"), QStringLiteral("--pipewire"),
            desktop.runtimeFolder() + QStringLiteral("/pipewire-0") });
    // The fake portal prints each call it gets, which is how the test sees the input arrive. It
    // must be ready before startFrameHost() asks for a screen.
    ASSERT_TRUE(portal.waitForOutputLine(QStringLiteral("ready"), 20s)) << portal.standardError().toStdString();

    // Both sides of one running session, joined by a relay of their own: the host accepted it through the broker
    // stub, the viewer asked for it.
    test::ManagementServer broker;
    ASSERT_EQ(broker.startError(), QString());
    {
        // Set before the host opens its connection, as in shareThroughBroker(); the viewer opens
        // none in this test.
        const test::TestsOwnReads own;
        Preferences::setValue(QStringLiteral("zarvo.development.trustedCAFile"), broker.caCertificatePath());
    }
    OpenGate gate;
    RecordingNotifier notifier;
    RDPSession host(gate, notifier);
    RDPSession viewer(gate, notifier);
    ASSERT_TRUE(
        host.openControlPlane({ true, true, QStringLiteral("wss://%1/api/v1/client/ws/rdp-broker").arg(broker.host()) })
            .has_value());
    ASSERT_TRUE(zarvo::test::waitUntil([&] { return host.snapshot().controlPlaneOpen; }));
    broker.sendText(0,
        frame({ { "type", "session_request" }, { "session_id", "s-1" }, { "from_device_id", "viewer-device" },
            { "from_email", "bo@example.com" }, { "from_company", "Example" },
            { "expires_at", QDateTime::currentDateTimeUtc().addSecs(60).toString(Qt::ISODateWithMs) } }));
    ASSERT_TRUE(zarvo::test::waitUntil([&] { return host.snapshot().pendingConsent.has_value(); }));
    host.respondToConsent(QStringLiteral("s-1"), true);
    // The viewer has no control plane here, so the two calls stand in for the broker: one asks for
    // the session, the next reports it started under the id the host accepted.
    viewer.connect(
        RDPPeer { QStringLiteral("host-device"), {}, {}, false, QStringLiteral("linux") }, SessionMode::remoteDesktop);
    viewer.outgoingSessionStarted(QStringLiteral("s-1"));
    int relay[2];
    // The pair of sockets stands for a relay that has already joined both sides: end 0 goes to the
    // host, end 1 to the viewer. SOCK_CLOEXEC keeps child programs from inheriting an end, which
    // would hold the stream open after a side has closed it.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, relay), 0);
    // Off the GUI thread, as the session starter's queue runs it: asking the portal reads its restore token.
    std::expected<void, RemoteDesktopError> shared;
    SerialQueue starts("BrokerSessionE2ETest.starts");
    // sync() returns after the call has finished, so `shared` can be read on this thread without a
    // lock.
    starts.sync([&] { shared = startFrameHost(host, relay[0], 30s); });
    ASSERT_TRUE(shared.has_value()) << shared.error().description().toStdString() << desktop.logs()
                                    << portal.standardError().toStdString();
    // The host first announces what kind of screen it shares. This has to be read from the stream
    // before startFrameViewer() takes over the same descriptor for the frames.
    const auto announced = awaitSharedScreen(relay[1], 10s);
    ASSERT_TRUE(announced.has_value());
    ASSERT_EQ(*announced, SharedScreen::frames);
    starts.sync([&] { shared = startFrameViewer(viewer, QStringLiteral("s-1"), relay[1], false); });
    ASSERT_TRUE(shared.has_value()) << shared.error().description().toStdString();
    SessionRemoteDesktopModel model(
        viewer, gate, [] { return RDPSettings {}; }, RemoteAccess::ProgramPlaces { {}, {}, {} });
    RemoteDesktopWidget widget(model);
    widget.resize(500, 600);
    ASSERT_TRUE(zarvo::test::waitUntil([&] { return isGreen(widget.frame()); })) << desktop.logs();
    QWidget* screen = widget.findChild<QWidget*>(QStringLiteral("sessionScreen"));
    ASSERT_NE(screen, nullptr);

    // The sway output is 320 x 240: its top left corner and its middle.
    const QRect shown = RemoteDesktopRules::fittedRect(screen->size(), widget.frame().size());
    // The event's set of held buttons contains the button during a press and is empty for a move
    // or a release, as Qt reports real input.
    const auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButton button) {
        QMouseEvent event(type, at, screen->mapToGlobal(at), button,
            type == QEvent::MouseButtonPress ? button : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(screen, &event);
    };
    mouse(QEvent::MouseMove, shown.topLeft(), Qt::NoButton);
    // QRectF keeps the half pixel that QRect::center() would round away, so the middle of the
    // picture maps to 160, 120 on a 320 x 240 output.
    mouse(QEvent::MouseButtonPress, QRectF(shown).center(), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, QRectF(shown).center(), Qt::LeftButton);
    // 38 is the native scan code. X key codes lie 8 above the kernel's, so the portal must be
    // given 38 - 8 = 30.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0, 0, QStringLiteral("a"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, 38, 0, 0, QStringLiteral("a"));
    QCoreApplication::sendEvent(screen, &press);
    QCoreApplication::sendEvent(screen, &release);

    // The move gives one call. Press and release each give a motion to their position and then the
    // button, so a click lands where the viewer pointed; with the two key calls that makes seven.
    // A final 1 means down and 0 means up.
    const QStringList expected { "NotifyPointerMotionAbsolute 0 0", "NotifyPointerMotionAbsolute 160 120",
        "NotifyPointerButton 272 1", "NotifyPointerMotionAbsolute 160 120", "NotifyPointerButton 272 0",
        "NotifyKeyboardKeycode 30 1", "NotifyKeyboardKeycode 30 0" };
    const auto calls = [&] { return portal.standardOutput().split(u'\n').filter(QStringLiteral("Notify")); };
    // Waiting for at least this many lets surplus calls through to the exact comparison, which
    // then fails on them.
    ASSERT_TRUE(zarvo::test::waitUntil([&] { return calls().size() >= expected.size(); }))
        << portal.standardOutput().toStdString();
    EXPECT_EQ(calls(), expected);

    // The viewing side goes: the sharing side ends too, at the broker as well, closes the portal's session and says
    // so.
    viewer.endSession();
    EXPECT_TRUE(portal.waitForOutputLine(QStringLiteral("Close"), 15s)) << portal.standardError().toStdString();
    EXPECT_FALSE(host.snapshot().activeSessionID);
    // The host's first frame was its answer to the request, so a second one means that the end was
    // reported.
    ASSERT_TRUE(zarvo::test::waitUntil([&] { return framesOf(broker, 0).size() >= 2; }));
    EXPECT_EQ(framesOf(broker, 0).last(), (QJsonObject { { "type", "end_session" }, { "session_id", "s-1" } }));
    EXPECT_TRUE(std::ranges::any_of(notifier.all(), [](const NotificationRecord& record) {
        return record.message.startsWith(QLatin1String("The connection to the other computer was lost"));
    }));
}

TEST(BrokerSessionE2ETest, aWaylandSessionWithoutThePortalSharesTheXScreen)
{
    test::WaylandDesktop desktop;
    // A green Wayland desktop and a red X display run side by side, so waiting for red proves that
    // the X screen was the one shared.
    ASSERT_TRUE(desktop.start(QColor(0, 200, 0), false)) << desktop.failure().toStdString();
    XDisplay display;
    ASSERT_TRUE(display.start(320, 240));
    ASSERT_TRUE(display.run(QStringLiteral("xsetroot"), { QStringLiteral("-solid"), QStringLiteral("red") }));
    qputenv("DISPLAY", display.name().toLocal8Bit());
    RecordingNotifier notifier;
    shareThroughBroker(isRed, true, notifier);
    // Checked as well from the PipeWire side: no video node is left there.
    EXPECT_FALSE(sharesVideo(desktop));
}

TEST(BrokerSessionE2ETest, aSessionThatCannotStartEndsAtOnce)
{
    test::ManagementServer broker;
    ASSERT_EQ(broker.startError(), QString());
    {
        const test::TestsOwnReads own;
        Preferences::setValue(QStringLiteral("zarvo.development.trustedCAFile"), broker.caCertificatePath());
    }
    QStringList ended;
    EventBus::Subscription subscription = EventBus::shared().subscribe([&](const AppEvent& event) {
        if (const auto* end = std::get_if<AppEvents::rdpSessionEnded>(&event))
            ended << end->reason;
    });
    OpenGate gate;
    // Each row picks a different reason for the start to fail, and the notice is the beginning of
    // what the user must be told.
    const struct
    {
        const char* name;
        SessionMode mode;
        bool relayListens;
        const char* notice;
    } cases[] = {
        { "the relay does not answer", SessionMode::remoteDesktop, false,
            "The remote-desktop relay could not be reached." },
        { "a terminal has no viewer", SessionMode::ssh, true, "No remote-desktop viewer is available." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The subscription outlives the cases, so without this the reason left by the first would
        // satisfy the wait of the second.
        ended.clear();
        // A new relay, notifier and session for each case let the counts below start from zero.
        RelayStub relay;
        RecordingNotifier notifier;
        RDPSession viewer(gate, notifier);
        SessionStarter starter(viewer, RemoteAccess::ProgramPlaces { zarvo::test::binDirectory(), {}, {} });
        ASSERT_TRUE(viewer
                        .openControlPlane(
                            { true, true, QStringLiteral("wss://%1/api/v1/client/ws/rdp-broker").arg(broker.host()) })
                        .has_value());
        ASSERT_TRUE(zarvo::test::waitUntil([&] { return viewer.snapshot().controlPlaneOpen; }));
        // The broker is shared by the cases and each opens one more connection, so the newest is
        // the one that belongs to this session.
        const int connection = broker.connectionCount() - 1;
        ASSERT_TRUE(
            viewer.connect(RDPPeer { QStringLiteral("host-device"), {}, {}, false, QStringLiteral("linux") }, c.mode));
        broker.sendText(connection, frame({ { "type", "session_started" }, { "session_id", "s-2" } }));
        ASSERT_TRUE(zarvo::test::waitUntil([&] { return viewer.snapshot().activeSessionID.has_value(); }));

        // When the relay is not to answer, the frame names a free port with no listener in place
        // of the stub's, so the connection attempt fails.
        broker.sendText(connection,
            frame({ { "type", "session_relay" }, { "session_id", "s-2" }, { "relay_host", "127.0.0.1" },
                { "relay_port", c.relayListens ? int(relay.port()) : int(freeTcpPort()) }, { "relay_token", "t-2" } }));

        // The request is the viewer's first frame. The second must be the end, sent without anyone
        // pressing a button.
        ASSERT_TRUE(zarvo::test::waitUntil([&] { return framesOf(broker, connection).size() >= 2; }));
        EXPECT_EQ(
            framesOf(broker, connection)[1], (QJsonObject { { "type", "end_session" }, { "session_id", "s-2" } }));
        EXPECT_TRUE(zarvo::test::waitUntil([&] { return ended.contains(QStringLiteral("closed_by_viewer")); }));
        EXPECT_FALSE(viewer.snapshot().activeSessionID);
        // Zero holds for the terminal case too, although its relay listens: that session ends
        // before a connection to the relay is made.
        EXPECT_EQ(relay.connections(), 0);
        EXPECT_EQ(childrenNamed(QStringLiteral("zarvo_rdp_mac")), 0);
        // The person who asked learns why nothing shows.
        ASSERT_EQ(notifier.all().size(), 1);
        EXPECT_TRUE(notifier.all().first().message.startsWith(QLatin1String(c.notice)))
            << notifier.all().first().message.toStdString();
    }
}
