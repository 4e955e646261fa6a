// The portal capture on a headless Wayland desktop made by the test: sway, PipeWire with WirePlumber and the
// desktop portal with its wlroots backend, on a private session bus.
#include "TestSupport.h"
#include "WaylandDesktop.h"

#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/RemoteDesktop/PortalScreenCast.h"
#include "ZarvoClient/RemoteDesktop/ScreenCapture.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace zarvo;
using namespace std::chrono_literals;

namespace {

// The frames a capture handed on, from PipeWire's thread.
struct Frames
{
    // Held by add() on PipeWire's thread and by last() on the test's thread, so received is never
    // read while it grows.
    std::mutex lock;
    QList<QByteArray> received;

    void add(const QByteArray& jpeg)
    {
        std::lock_guard guard(lock);
        received << jpeg;
    }
    QImage last()
    {
        std::lock_guard guard(lock);
        // Before the first frame this is a null image, and so are bytes that do not decode.
        // shows() takes both as "not yet", which lets the tests poll it.
        return received.isEmpty() ? QImage() : QImage::fromData(received.last(), "JPEG");
    }
};

// Looks at the centre pixel alone and allows each channel to be off by up to 39, since JPEG is
// lossy. For (30, 90, 220) it accepts red 0 to 69, green 51 to 129 and blue 181 to 255, so a black
// frame fails on green and blue.
bool shows(const QImage& image, const QColor& colour)
{
    if (image.isNull())
        return false;
    const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
    return std::abs(centre.red() - colour.red()) < 40 && std::abs(centre.green() - colour.green()) < 40
        && std::abs(centre.blue() - colour.blue()) < 40;
}

QStringList videoNodes(const test::WaylandDesktop& desktop)
{
    // The filter runs over "name class" strings and is case-sensitive, so a class such as
    // Video/Source or Stream/Input/Video stays and an audio node drops out.
    return desktop.pipeWireNodes().filter(QStringLiteral("Video"));
}

// The process that runs exactly this command line; 0 when none does.
pid_t runningProcess(const QByteArray& commandLine)
{
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        // The kernel ends each argument here with a NUL byte, so commandLine must carry the last
        // one too. A process that has gone since the listing fails to open and is passed over.
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (file.open(QIODevice::ReadOnly) && file.readAll() == commandLine)
            return entry.toInt();
    }
    return 0;
}

} // namespace

TEST(WaylandCaptureE2ETest, thePortalsMonitorArrivesAsJpegInItsColourAndStopEndsSessionAndStream)
{
    // The channels lie far apart so that a mix-up shows: with red and blue swapped the centre
    // would be (220, 90, 30), which shows() refuses.
    const QColor colour(30, 90, 220);
    test::WaylandDesktop desktop;
    ASSERT_TRUE(desktop.start(colour)) << desktop.failure().toStdString();
    ASSERT_TRUE(ScreenCapture::usesPortal());

    ScreenCapture capture;
    Frames frames;
    const auto started = capture.startPortal([&](const QByteArray& jpeg) { frames.add(jpeg); });
    ASSERT_TRUE(started.has_value()) << started.error().description().toStdString() << desktop.logs();
    EXPECT_TRUE(capture.isRunning());
    ASSERT_TRUE(test::waitUntil([&] { return shows(frames.last(), colour); }));
    // This is the resolution the desktop's sway configuration gives its output, so the frame
    // arrives unscaled and uncropped.
    EXPECT_EQ(frames.last().size(), QSize(320, 240));
    // The portal's source and this capture's stream.
    EXPECT_EQ(videoNodes(desktop).size(), 2) << desktop.pipeWireNodes().join(u',').toStdString();
    // xdg-desktop-portal-wlr shares without input.
    ASSERT_NE(capture.portalSession(), nullptr);
    EXPECT_FALSE(capture.portalSession()->takesInput());

    capture.stop();
    // A second stop must be harmless and leave the same state as the first.
    capture.stop();
    EXPECT_FALSE(capture.isRunning());
    EXPECT_EQ(capture.portalSession(), nullptr);
    // The nodes belong to other processes and may go a little after stop() returns, hence the
    // polling.
    EXPECT_TRUE(test::waitUntil([&] { return videoNodes(desktop).isEmpty(); }))
        << desktop.pipeWireNodes().join(u',').toStdString();
}

TEST(WaylandCaptureE2ETest, withoutAPortalOrOnAnXSessionThePortalIsNotUsed)
{
    test::WaylandDesktop desktop;
    ASSERT_TRUE(desktop.start(QColor(Qt::red), false)) << desktop.failure().toStdString();
    // start() has set the session type to wayland here as well, so it is the absent portal that
    // decides.
    EXPECT_FALSE(ScreenCapture::usesPortal());
    ScreenCapture capture;
    const auto started = capture.startPortal([](const QByteArray&) {}, 100ms, 10s);
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().code, RemoteDesktopError::Code::screenCastFailed);
    EXPECT_FALSE(capture.isRunning());

    // Started while the first desktop still lives, this one saves the first one's variables. Being
    // declared later it is destroyed earlier, so the two restores nest correctly.
    test::WaylandDesktop withPortal;
    ASSERT_TRUE(withPortal.start(QColor(Qt::red))) << withPortal.failure().toStdString();
    // The portal is up now and only the session type changes, so the two answers below differ for
    // that reason alone.
    qputenv("XDG_SESSION_TYPE", "x11");
    EXPECT_FALSE(ScreenCapture::usesPortal());
    qputenv("XDG_SESSION_TYPE", "wayland");
    EXPECT_TRUE(ScreenCapture::usesPortal());
}

TEST(WaylandCaptureE2ETest, theMonitorChosenOnceIsSharedAgainWithoutAskingWhileTheTokenIsKept)
{
    const QColor colour(200, 40, 160);
    const QString tokenKey = QStringLiteral("zarvo.remoteDesktop.restoreToken.ScreenCast");
    // A token left by an earlier run would make the first capture a restored one.
    Preferences::remove(tokenKey);
    test::WaylandDesktop desktop;
    ASSERT_TRUE(desktop.start(colour)) << desktop.failure().toStdString();
    ScreenCapture capture;
    ASSERT_TRUE(capture.startPortal([](const QByteArray&) {}).has_value()) << desktop.logs();
    capture.stop();
    const QString token = Preferences::value(tokenKey).toString();
    ASSERT_FALSE(token.isEmpty());

    // From now on the portal can only ask, and asking fails: only the kept choice shares the monitor.
    ASSERT_TRUE(desktop.restartPortalBackend(QStringLiteral("chooser_type=simple\nchooser_cmd=false\n")))
        << desktop.failure().toStdString();
    Frames frames;
    const auto again = capture.startPortal([&](const QByteArray& jpeg) { frames.add(jpeg); });
    ASSERT_TRUE(again.has_value()) << again.error().description().toStdString() << desktop.logs();
    EXPECT_TRUE(test::waitUntil([&] { return shows(frames.last(), colour); }));
    capture.stop();
    // Using the token must not leave the preference empty, or the next capture would have to ask
    // again.
    EXPECT_FALSE(Preferences::value(tokenKey).toString().isEmpty());

    // The counter-check: with the same backend but no token the start fails, so the success above
    // came from the token.
    Preferences::remove(tokenKey);
    EXPECT_FALSE(capture.startPortal([](const QByteArray&) {}).has_value());
    EXPECT_FALSE(capture.isRunning());
}

TEST(WaylandCaptureE2ETest, aDesktopThatStopsSharingByItselfSaysSoOnce)
{
    const QColor colour(220, 160, 30);
    test::WaylandDesktop desktop;
    ASSERT_TRUE(desktop.start(colour)) << desktop.failure().toStdString();
    ScreenCapture capture;
    Frames frames;
    std::mutex lock;
    QStringList ends;
    const auto started = capture.startPortal([&](const QByteArray& jpeg) { frames.add(jpeg); }, 100ms, 2min,
        [&](const QString& what) {
            std::lock_guard guard(lock);
            ends << what;
        });
    ASSERT_TRUE(started.has_value()) << started.error().description().toStdString() << desktop.logs();
    // A frame has to arrive before the backend goes, so that a running stream is what ends.
    ASSERT_TRUE(test::waitUntil([&] { return shows(frames.last(), colour); }));

    desktop.stopPortalBackend();
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(lock);
        return !ends.isEmpty();
    })) << desktop.logs();
    // Stopping comes before the comparison so that a second report made by stop() would be counted
    // too. The lock is taken only afterwards, because the callback needs the same one.
    capture.stop();
    std::lock_guard guard(lock);
    EXPECT_EQ(ends, QStringList { QStringLiteral("the desktop ended the screen's stream.") });
}

TEST(WaylandCaptureE2ETest, stoppingWhileThePersonChoosesGivesTheQuestionUp)
{
    test::WaylandDesktop desktop;
    ASSERT_TRUE(desktop.start(QColor(Qt::blue))) << desktop.failure().toStdString();
    Preferences::remove(QStringLiteral("zarvo.remoteDesktop.restoreToken.ScreenCast"));
    // The picker never answers, like a person who takes their time; its command line is this run's own.
    const QString pickerTime = QStringLiteral("600.%1").arg(::getpid());
    ASSERT_TRUE(
        desktop.restartPortalBackend(QStringLiteral("chooser_type=simple\nchooser_cmd=sleep %1\n").arg(pickerTime)))
        << desktop.failure().toStdString();
    ScreenCapture capture;
    // The thread writes failure before it sets this flag, and the test reads failure only after
    // join(), so failure needs no lock.
    std::atomic<bool> returned = false;
    std::optional<RemoteDesktopError> failure;
    std::thread starting([&] {
        const auto started = capture.startPortal([](const QByteArray&) {}, 100ms, 2min);
        if (!started)
            failure = started.error();
        returned = true;
    });
    // Written as /proc shows it: for process 4321 the bytes are "sleep", NUL, "600.4321", NUL.
    const QByteArray picker = QByteArrayLiteral("sleep") + '\0' + pickerTime.toLatin1() + '\0';
    // The second condition ends the wait early when startPortal() returns without a picker ever
    // appearing.
    const bool asked = test::waitUntil([&] { return runningProcess(picker) != 0 || returned; });
    capture.stop();
    const bool gaveUp = test::waitUntil([&] { return returned.load(); }, 60s);
    // Joined before any ASSERT, because ASSERT leaves the function and destroying a thread that is
    // still joinable terminates the program.
    starting.join();
    ASSERT_TRUE(asked) << desktop.logs();
    EXPECT_TRUE(gaveUp);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, RemoteDesktopError::Code::screenCastDeclined) << failure->description().toStdString();
    EXPECT_FALSE(capture.isRunning());
    // The portal's backend leaves its picker behind.
    if (const pid_t left = runningProcess(picker))
        ::kill(left, SIGTERM);
}
