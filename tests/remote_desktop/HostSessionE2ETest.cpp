/*
 * Runs a whole remote-desktop session on one machine: a host session shares a virtual X display
 * through the real shadow server, and a viewer session in the same process shows it. A socket pair
 * takes the place of the relay between them. The display has to be up, painted and named in
 * DISPLAY before the host starts, and the viewer needs the fingerprint of the server's
 * certificate. The proof of a working path is a red frame at the viewer; the proof of a proper end
 * is that no child process remains.
 */
#include "RecordingNotifier.h"
#include "TestSupport.h"
#include "ViewerPeers.h"

#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/RemoteDesktop/HostLaunch.h"
#include "ZarvoClient/RemoteDesktop/RDPSession.h"
#include "ZarvoClient/RemoteDesktop/ViewerLaunch.h"
#include "ZarvoClient/Security/Policy/RemoteAccessGate.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zarvo;
using namespace zarvo::test::viewer;
using namespace std::chrono_literals;

namespace {

class OpenGate final : public RemoteAccessGate
{
public:
    bool blocksRemoteDesktop() const override { return false; }
    bool blocksRemoteTerminal() const override { return false; }
};

// The processes running `name` that this process started and has not reaped.
QList<int> childrenNamed(const QString& name)
{
    QList<int> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromLatin1(stat.readAll());
        // Split after the last bracket because the name may hold spaces; the second field from
        // there is the parent's pid.
        const QStringList after = line.section(u')', -1).split(u' ', Qt::SkipEmptyParts);
        // Process names are cut to 15 characters by the kernel, so the wanted name is cut alike:
        // freerdp-shadow-cli is looked for as (freerdp-shadow-), while zarvo_rdp_mac, at 13, stays
        // whole. The brackets keep a longer name from matching.
        if (line.contains(u'(' + name.left(15) + u')') && after.size() > 1 && after[1].toInt() == ::getpid())
            found << entry.toInt();
    }
    return found;
}

// Local addresses (kernel hex form) of the TCP sockets `pid` listens on, IPv4 and IPv6.
QStringList listeningAddresses(int pid)
{
    QStringList addresses;
    for (const test::TcpSocket& socket : test::tcpSockets(QString::number(pid))) {
        // 0A is the kernel's code for a listening socket. The local field is address:port, of
        // which the part before the colon is kept.
        if (socket.state == QLatin1String("0A"))
            addresses << socket.local.section(u':', 0, 0);
    }
    return addresses;
}

// Judges the centre pixel alone. No frame yet, or bytes that do not decode to an image, count as
// not red, so this can be polled from the start. The limits accept a near red such as 240, 10, 10.
bool isRed(const std::optional<QByteArray>& frame)
{
    const QImage image = frame ? QImage::fromData(*frame) : QImage();
    if (image.isNull())
        return false;
    const QColor colour = image.pixelColor(image.width() / 2, image.height() / 2);
    return colour.red() > 230 && colour.green() < 30 && colour.blue() < 30;
}

} // namespace

TEST(HostSessionE2ETest, theShadowHostSharesThisScreenOnLoopbackOnlyAndIsReapedAtTheEnd)
{
    XDisplay display;
    ASSERT_TRUE(display.start(320, 240));
    // The colour is what the viewer's frames are later recognised by, so it is set before anything
    // is shared.
    ASSERT_TRUE(display.run(QStringLiteral("xsetroot"), { QStringLiteral("-solid"), QStringLiteral("red") }));
    const std::optional<QString> fingerprint = shadowCertificateFingerprint();
    ASSERT_TRUE(fingerprint);
    // The shadow host shares the display it inherits.
    qputenv("DISPLAY", display.name().toLocal8Bit());

    OpenGate gate;
    RecordingNotifier notifier;
    // Both sessions live in this process, so the programs of both sides are its children and
    // childrenNamed can find them.
    RDPSession host(gate, notifier);
    RDPSession viewer(gate, notifier);
    // The bus is shared and the reason does not say which session ended, so both sessions' ends
    // are collected in this one list.
    QStringList ended;
    EventBus::Subscription subscription = EventBus::shared().subscribe([&](const AppEvent& event) {
        if (const auto* end = std::get_if<AppEvents::rdpSessionEnded>(&event))
            ended << end->reason;
    });

    // Both ends of the broker's relay, joined here.
    int relay[2];
    // Close-on-exec keeps started programs from inheriting these ends; an inherited copy would
    // hold the stream open after its owner closed it.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, relay), 0);
    const RemoteAccess::ProgramPlaces places { zarvo::test::binDirectory(),
        { QStringLiteral("/usr/bin/freerdp-shadow-cli") }, {} };
    const auto hosting = startHost(host, relay[0], places);
    ASSERT_TRUE(hosting.has_value()) << hosting.error().description().toStdString();
    // Looked up straight after startHost returns, which must therefore mean that the server is
    // already running.
    const QList<int> shadows = childrenNamed(QStringLiteral("freerdp-shadow-cli"));
    ASSERT_EQ(shadows.size(), 1);
    const QStringList listening = listeningAddresses(shadows.front());
    EXPECT_FALSE(listening.isEmpty());
    for (const QString& address : listening) {
        EXPECT_EQ(address, QStringLiteral("0100007F"));
    }

    ViewerLogin login;
    // Ties the viewer to the certificate of the server started above.
    login.certificateSHA256 = *fingerprint;
    const auto viewing = startViewer(viewer, relay[1], login, places);
    ASSERT_TRUE(viewing.has_value()) << viewing.error().description().toStdString();
    // Earlier frames may be missing or not yet painted, so frames are polled until one is red.
    ASSERT_TRUE(zarvo::test::waitUntil([&] { return isRed(viewer.latestFrame()); }, 60s));

    // Each side's programs stop on its session's thread.
    host.endSession();
    ASSERT_TRUE(zarvo::test::waitUntil([&] { return ended.contains(QStringLiteral("closed_by_viewer")); }));
    // Checked without waiting: once the end has been announced, the server must already be stopped
    // and reaped.
    EXPECT_TRUE(childrenNamed(QStringLiteral("freerdp-shadow-cli")).isEmpty());
    viewer.endSession();
    // Waits on the process itself, because the list of reasons already holds closed_by_viewer from
    // the host's end and could not tell the two apart.
    EXPECT_TRUE(zarvo::test::waitUntil([&] { return childrenNamed(QStringLiteral("zarvo_rdp_mac")).isEmpty(); }));
}
