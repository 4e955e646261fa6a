/*
 * Runs one remote desktop session from start to end against a shadow server on a 320 by 240 X
 * display. The display is painted red before the server starts, so a red frame in the widget shows
 * that pixels made the whole trip, and a mouse move sent to the widget is checked at the display
 * for the way back. The helpers read /proc and the runtime folder, so the test can count viewer
 * processes and session folders while the session is live and again once its end is published.
 */
#include "GuiThreadReads.h"
#include "RecordingNotifier.h"
#include "TestSupport.h"
#include "ViewerPeers.h"

#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/RemoteDesktop/RDPSession.h"
#include "ZarvoClient/RemoteDesktop/ViewerLaunch.h"
#include "ZarvoClient/Security/Policy/RemoteAccessGate.h"
#include "ZarvoClient/UI/Features/RemoteDesktop/RemoteDesktopRules.h"
#include "ZarvoClient/UI/Features/RemoteDesktop/RemoteDesktopWidget.h"
#include "ZarvoClient/UI/Model/SessionRemoteDesktopModel.h"
#include "ZarvoFoundation/SerialQueue.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPushButton>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zarvo;
using namespace zarvo::test::viewer;
using namespace std::chrono_literals;

namespace {

// Both answers are no, so policy blocks nothing. The session and the widget's model are given the
// same gate.
class OpenGate final : public RemoteAccessGate
{
public:
    bool blocksRemoteDesktop() const override { return false; }
    bool blocksRemoteTerminal() const override { return false; }
};

int connectLoopback(quint16 port)
{
    // If no socket can be made, connect fails on the -1 as well, so this one failure path covers
    // both. On success the caller owns the descriptor.
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

// The viewer programs this process started and has not reaped.
int viewerChildren()
{
    int count = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromLatin1(stat.readAll());
        // The program name sits in brackets and may itself hold spaces or brackets, so fields are
        // counted from the last closing one. In "812 (zarvo_rdp_mac) S 700 ..." that leaves "S"
        // first and the parent's id, 700, second. A child that has exited keeps its entry until it
        // is reaped, so it still counts.
        const QStringList after = line.section(u')', -1).split(u' ', Qt::SkipEmptyParts);
        if (line.contains(QLatin1String("(zarvo_rdp_mac)")) && after.size() > 1 && after[1].toInt() == ::getpid())
            ++count;
    }
    return count;
}

QStringList sessionFolders()
{
    const zarvo::test::TestsOwnReads own;
    return QDir(QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")))
        .entryList({ QStringLiteral("zarvo-rdp-*") }, QDir::Dirs | QDir::NoDotAndDotDot);
}

bool isRed(const QImage& image)
{
    if (image.isNull())
        return false;
    // One pixel at the centre is enough for a solid screen, and the margins allow for small colour
    // shifts: 240, 20, 10 passes, while 230, 0, 0 does not.
    const QColor colour = image.pixelColor(image.width() / 2, image.height() / 2);
    return colour.red() > 230 && colour.green() < 30 && colour.blue() < 30;
}

} // namespace

TEST(ViewerSessionE2ETest, aSessionShowsTheShadowServersScreenAndEndsCleanly)
{
    XDisplay display;
    ASSERT_TRUE(display.start(320, 240));
    ASSERT_TRUE(display.run(QStringLiteral("xsetroot"), { QStringLiteral("-solid"), QStringLiteral("red") }));
    ShadowServer shadow;
    ASSERT_TRUE(shadow.start(display, freeTcpPort()));

    OpenGate gate;
    RecordingNotifier notifier;
    RDPSession session(gate, notifier);
    QStringList ended;
    EventBus::Subscription subscription = EventBus::shared().subscribe([&](const AppEvent& event) {
        if (const auto* end = std::get_if<AppEvents::rdpSessionEnded>(&event))
            ended << end->reason;
    });
    session.connect(
        RDPPeer { QStringLiteral("shadow"), {}, {}, false, QStringLiteral("linux") }, SessionMode::remoteDesktop);
    session.outgoingSessionStarted(QStringLiteral("e2e-1"));

    // A TCP link to the shadow server stands in for the broker's relay.
    const int relay = connectLoopback(shadow.port());
    ASSERT_GE(relay, 0);
    // Off the GUI thread, as the session starter's queue runs it: the viewer's socket folder is made there.
    std::expected<void, RemoteDesktopError> started;
    SerialQueue starts("ViewerSessionE2ETest.starts");
    // The result is read right after this call, so the work must be finished by then. An untouched
    // std::expected<void, ...> holds success and would hide a start that never ran.
    starts.sync([&] {
        started = startViewer(session, relay, ViewerLogin { shadow.fingerprint() },
            RemoteAccess::ProgramPlaces { zarvo::test::binDirectory(), {}, {} });
    });
    ASSERT_TRUE(started.has_value()) << started.error().description().toStdString();
    SessionRemoteDesktopModel model(session, gate, [] { return RDPSettings {}; });
    RemoteDesktopWidget widget(model);
    widget.resize(500, 600);
    widget.refresh();
    EXPECT_TRUE(session.snapshot().isLive());
    EXPECT_EQ(viewerChildren(), 1);
    EXPECT_EQ(sessionFolders().size(), 1);

    ASSERT_TRUE(zarvo::test::waitUntil([&] { return isRed(widget.frame()); }, 60s));

    // The pointer over the picture's middle goes through the viewer to the middle of the shared display.
    EXPECT_TRUE(session.snapshot().takesInput);
    QWidget* screen = widget.findChild<QWidget*>(QStringLiteral("sessionScreen"));
    ASSERT_NE(screen, nullptr);
    // The picture may not fill the widget, so the point is taken from the fitted rectangle.
    const QPointF middle = QRectF(RemoteDesktopRules::fittedRect(screen->size(), widget.frame().size())).center();
    QString pointer;
    const bool moved = zarvo::test::waitUntil([&] {
        // The move is sent again on each poll until the display reports it. The centre of 320 by
        // 240 is 160, 120, and the space after 120 keeps 1200 from matching.
        QMouseEvent move(
            QEvent::MouseMove, middle, screen->mapToGlobal(middle), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(screen, &move);
        display.run(QStringLiteral("xdotool"), { QStringLiteral("getmouselocation") }, &pointer);
        return pointer.startsWith(QLatin1String("x:160 y:120 "));
    });
    EXPECT_TRUE(moved) << pointer.toStdString();

    auto* end = widget.findChild<QPushButton*>(QStringLiteral("endSession"));
    ASSERT_NE(end, nullptr);
    end->click();
    // The session must stop being live as soon as the click returns, while the end event may come
    // later.
    EXPECT_FALSE(session.snapshot().isLive());
    EXPECT_FALSE(session.latestFrame());
    // The viewer and its socket folder go on the session's thread, before the end is published.
    ASSERT_TRUE(zarvo::test::waitUntil([&] { return !ended.isEmpty(); }));
    // Comparing the whole list also catches an end that was published twice by now.
    EXPECT_EQ(ended, QStringList { "closed_by_viewer" });
    EXPECT_EQ(viewerChildren(), 0);
    EXPECT_TRUE(sessionFolders().isEmpty());
}
