/*
 * Runs the viewer program against a real RDP server on a private X display and checks what it
 * sends, what input it passes on and how it fails. Fixture tests paint the display's root window
 * or move its pointer with X tools and look for the result at a FrameListener; input goes the
 * other way, from JSON lines on a Unix socket to the X display. The listener has to exist before
 * the viewer starts, since a viewer that cannot open the frame socket exits. The last two tests
 * use a bare TCP port instead of an RDP server, to show whether the viewer made contact before
 * giving up.
 */
#include "ViewerPeers.h"

#include "TestSupport.h"

#include <QFile>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zarvo::test::viewer {
namespace {

constexpr int desktopWidth = 160;
constexpr int desktopHeight = 120;

// RDP input flags and scan codes as the protocol defines them.
constexpr int mouseMove = 0x0800;
constexpr int keyRelease = 0x8000;
constexpr int scancodeA = 0x1E;

int connectUnix(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), name.size());
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

bool sendLine(int descriptor, const QString& line)
{
    // The newline ends the message. A line written in part counts as failed; there is no retry.
    const QByteArray bytes = line.toUtf8() + '\n';
    return ::write(descriptor, bytes.constData(), bytes.size()) == bytes.size();
}

// RemoteFX, which the viewer asks for, is lossy: a pure colour may arrive a few steps off.
bool near(uint8_t value, uint8_t expected)
{
    // With 255 expected, 251 passes and 250 does not.
    return std::abs(int(value) - int(expected)) <= 4;
}

bool allPixels(const FrameMessage& message, uint8_t red, uint8_t green, uint8_t blue)
{
    // Without this, a painted message with no pixels would match any colour.
    if (message.payload.empty())
        return false;
    for (size_t i = 0; i + 3 < message.payload.size(); i += 4)
        if (!near(message.payload[i], red) || !near(message.payload[i + 1], green)
            || !near(message.payload[i + 2], blue))
            return false;
    return true;
}

// The width and height a cursor header names; -1 when absent.
std::pair<long, long> sizeOf(const std::string& json)
{
    static const QRegularExpression pattern(QStringLiteral(R"("w":(\d+),"h":(\d+))"));
    const auto match = pattern.match(QString::fromStdString(json));
    if (!match.hasMatch())
        return { -1, -1 };
    return { match.captured(1).toLong(), match.captured(2).toLong() };
}

bool portIsFree(uint16_t port)
{
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Lets the bind succeed when just old connections in TIME_WAIT remain on the port; on Linux a
    // listening socket still makes it fail.
    int reuse = 1;
    ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = ::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(descriptor);
    return bound;
}

// Gives a test its own display, RDP server and socket folder. Starting the viewer is left to the
// test, which must create its FrameListener first.
class ViewerAgainstShadow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_display.start(desktopWidth, desktopHeight));
        // A black start makes the colours painted later a real change on the screen, which the
        // server then has to send.
        ASSERT_TRUE(m_display.run(QStringLiteral("xsetroot"), { QStringLiteral("-solid"), QStringLiteral("black") }));
        ASSERT_TRUE(m_shadow.start(m_display, freeTcpPort()));
        m_folder = privateFolder();
        m_frameSocket = m_folder + QStringLiteral("/frames.sock");
        m_inputSocket = m_folder + QStringLiteral("/input.sock");
    }

    QStringList arguments(const QString& fingerprint) const
    {
        // Tests replace the port by position: index 3 is the value after --port, so the order here
        // matters.
        return { QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
            QString::number(m_shadow.port()), QStringLiteral("--frame-socket"), m_frameSocket,
            QStringLiteral("--cert-sha256"), fingerprint, QStringLiteral("--input-socket"), m_inputSocket };
    }

    std::unique_ptr<Program> startViewer(const QStringList& arguments)
    {
        auto viewer = std::make_unique<Program>(viewerProgram(), arguments);
        // ASSERT_TRUE needs a function that returns void, so a failed start is recorded here and
        // the test runs on.
        EXPECT_TRUE(viewer->waitForStarted());
        return viewer;
    }

    static bool connected(Program& viewer)
    {
        // Stops early when the viewer exits. The second check gives false for a viewer that
        // reported a connection but has ended since.
        return waitUntil(
                   [&] {
                       return viewer.standardError().contains(QStringLiteral("[zarvo-viewer] connected to"))
                           || !viewer.running();
                   },
                   60s)
            && viewer.running();
    }

    bool paint(const char* colour) const
    {
        return m_display.run(QStringLiteral("xsetroot"), { QStringLiteral("-solid"), QString::fromLatin1(colour) });
    }

    bool waitForColour(FrameListener& frames, uint8_t red, uint8_t green, uint8_t blue, size_t from = 0)
    {
        return waitUntil([&] {
            const auto messages = frames.messages();
            // `from` skips messages that came before a paint, and min keeps the start inside the
            // list when it is shorter. One painted message must have the colour in all its pixels,
            // so an update that mixes old and new colours does not count.
            return std::any_of(
                messages.begin() + std::min(from, messages.size()), messages.end(), [&](const FrameMessage& m) {
                    return m.json == R"({"type":"painted"})" && allPixels(m, red, green, blue);
                });
        });
    }

    QString mouseLocation() const
    {
        QString output;
        m_display.run(QStringLiteral("xdotool"), { QStringLiteral("getmouselocation") }, &output);
        // xdotool prints "x:57 y:43 screen:0 window:..."; the first two fields are kept. If it
        // does not start, the result is empty and matches no expected position.
        return output.section(u' ', 0, 1);
    }

    XDisplay m_display;
    // Declared after the display, so it is destroyed first and the server stops while its display
    // still runs.
    ShadowServer m_shadow;
    QString m_folder;
    QString m_frameSocket;
    QString m_inputSocket;
};

TEST_F(ViewerAgainstShadow, StreamsTheScreenAndPointerToTheFrameSocket)
{
    FrameListener frames(m_frameSocket);
    ASSERT_TRUE(frames.listening());
    auto viewer = startViewer(arguments(m_shadow.fingerprint()));
    ASSERT_TRUE(connected(*viewer)) << viewer->standardError().toStdString();
    EXPECT_TRUE(viewer->standardError().contains(
        QStringLiteral("[zarvo-viewer] connected to 127.0.0.1:%1\n").arg(m_shadow.port())));

    ASSERT_TRUE(waitUntil([&] { return frames.count() > 0; }));
    // The screen must be announced first: a painted message carries just rects, and the listener
    // needs the mapping to read their pixels.
    EXPECT_EQ(frames.messages().front().json,
        QStringLiteral(R"({"type":"shared_screen","w":%1,"h":%2})").arg(desktopWidth).arg(desktopHeight).toStdString());

    ASSERT_TRUE(paint("red"));
    EXPECT_TRUE(waitForColour(frames, 255, 0, 0));
    // Counted before painting, so blue has to show up in a message that came later.
    const size_t before = frames.count();
    ASSERT_TRUE(paint("#0000ff"));
    EXPECT_TRUE(waitForColour(frames, 0, 0, 255, before));

    // Root cursor changes and pointer moves reach the viewer as pointer images and positions.
    const auto has = [&](const std::string& prefix) {
        const auto messages = frames.messages();
        return std::any_of(
            messages.begin(), messages.end(), [&](const FrameMessage& m) { return m.json.starts_with(prefix); });
    };
    // The server may send an image sampled while the pointer changes, with nothing visible in it yet.
    const auto hasVisiblePointerImage = [&] {
        for (const FrameMessage& message : frames.messages()) {
            // This prefix leaves out cursor_pos messages and the hidden and default cursors, which
            // have no image.
            if (!message.json.starts_with(R"({"type":"cursor","w":)"))
                continue;
            // Starting at 3 in steps of 4 reads just the alpha bytes of the RGBA pixels; 255 is
            // fully opaque.
            for (size_t i = 3; i < message.payload.size(); i += 4) {
                if (message.payload[i] == 255)
                    return true;
            }
        }
        return false;
    };
    // The server takes a pointer change from its queue only when later bytes from the display wake it, so the
    // root cursor keeps changing until an image with something visible arrives.
    const QString cursors[] = { QStringLiteral("watch"), QStringLiteral("left_ptr") };
    bool imageSeen = false;
    // The two names alternate, so a run does change the cursor. With up to 100 ms of waiting after
    // each change, 300 changes allow about 30 seconds besides the time xsetroot takes.
    for (int change = 0; change < 300 && !imageSeen; change++) {
        ASSERT_TRUE(m_display.run(QStringLiteral("xsetroot"), { QStringLiteral("-cursor_name"), cursors[change % 2] }));
        imageSeen = waitUntil([&] { return hasVisiblePointerImage(); }, 100ms);
    }
    EXPECT_TRUE(imageSeen);
    // The server samples the pointer: only a position it keeps is sure to be reported.
    ASSERT_TRUE(m_display.run(
        QStringLiteral("xdotool"), { QStringLiteral("mousemove"), QStringLiteral("70"), QStringLiteral("30") }));
    EXPECT_TRUE(waitUntil([&] { return has(R"({"type":"cursor_pos","x":70,"y":30})"); }));

    // The waits above look for one message among many; this pass checks the form of each message
    // received so far.
    bool visiblePointer = false;
    for (const FrameMessage& message : frames.messages()) {
        SCOPED_TRACE(message.json);
        if (message.json == R"({"type":"painted"})") {
            EXPECT_FALSE(message.rects.empty());
            for (const auto& [x, y, w, h] : message.rects) {
                EXPECT_GE(x, 0);
                EXPECT_GE(y, 0);
                EXPECT_GT(w, 0);
                EXPECT_GT(h, 0);
                EXPECT_LE(x + w, desktopWidth);
                EXPECT_LE(y + h, desktopHeight);
            }
        } else if (message.json.starts_with(R"({"type":"cursor",)")) {
            // The comma after "cursor" in the condition keeps cursor_pos messages out of this
            // branch. The pattern is anchored at both ends, so a header with an added or reordered
            // field goes to the else branch and fails there.
            static const QRegularExpression image(
                QStringLiteral(R"(^\{"type":"cursor","w":\d+,"h":\d+,"xhot":\d+,"yhot":\d+,"format":"rgba32"\}$)"));
            const QString json = QString::fromStdString(message.json);
            if (image.match(json).hasMatch()) {
                const auto [w, h] = sizeOf(message.json);
                // Four bytes per pixel: a 24 by 24 image must have 2304 bytes.
                ASSERT_EQ(message.payload.size(), static_cast<size_t>(w * h * 4));
                for (size_t i = 3; i < message.payload.size(); i += 4)
                    visiblePointer = visiblePointer || message.payload[i] == 255;
            } else {
                EXPECT_TRUE(json == QStringLiteral(R"({"type":"cursor","hidden":true})")
                    || json == QStringLiteral(R"({"type":"cursor","default":true})"));
                EXPECT_TRUE(message.payload.empty());
            }
        } else if (message.json.starts_with(R"({"type":"cursor_pos")")) {
            EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\{"type":"cursor_pos","x":\d+,"y":\d+\}$)"))
                            .match(QString::fromStdString(message.json))
                            .hasMatch());
        } else {
            // A message of an unknown type ends up here and fails.
            EXPECT_TRUE(message.json.starts_with(R"({"type":"shared_screen")"));
        }
    }
    EXPECT_TRUE(visiblePointer) << "no pointer image with a visible pixel";
}

TEST_F(ViewerAgainstShadow, DrivesTheMouseAndKeyboardAndEndsWhenTheInputClientCloses)
{
    Program keys(
        binDirectory() + QStringLiteral("/viewer_key_printer"), {}, { QStringLiteral("DISPLAY=") + m_display.name() });
    // Waiting here makes sure the key printer is running before the viewer sends it a key.
    ASSERT_TRUE(keys.waitForOutputLine(QStringLiteral("ready"), 30s));
    // No frame is checked in this test, but the viewer needs a listener to start.
    FrameListener frames(m_frameSocket);
    auto viewer = startViewer(arguments(m_shadow.fingerprint()));
    ASSERT_TRUE(connected(*viewer)) << viewer->standardError().toStdString();
    const int input = connectUnix(m_inputSocket);
    ASSERT_GE(input, 0);

    // arg() writes the flag in decimal, so 0x0800 goes out as 2048. The position is read back from
    // the X display itself, after passing through the viewer and the RDP server.
    ASSERT_TRUE(sendLine(input, QStringLiteral(R"({"type":"mouse","flags":%1,"x":57,"y":43})").arg(mouseMove)));
    EXPECT_TRUE(waitUntil([&] { return mouseLocation() == QStringLiteral("x:57 y:43"); }))
        << mouseLocation().toStdString();

    ASSERT_TRUE(sendLine(input, QStringLiteral(R"({"type":"keyboard","flags":0,"scancode":%1})").arg(scancodeA)));
    ASSERT_TRUE(sendLine(
        input, QStringLiteral(R"({"type":"keyboard","flags":%1,"scancode":%2})").arg(keyRelease).arg(scancodeA)));
    EXPECT_TRUE(keys.waitForOutputLine(QStringLiteral("key a"), 30s)) << keys.standardOutput().toStdString();

    ::close(input);
    // Closing the input connection is what makes the viewer end by itself, with exit code 0 and
    // its socket file removed.
    ASSERT_TRUE(viewer->waitForExit(60s));
    EXPECT_FALSE(sanitizerReported(viewer->standardError())) << viewer->standardError().toStdString();
    EXPECT_EQ(viewer->exitCode(), 0) << viewer->standardError().toStdString();
    EXPECT_FALSE(QFile::exists(m_inputSocket));
}

TEST_F(ViewerAgainstShadow, KeepsDrivingInputAfterTheFrameReaderCloses)
{
    FrameListener frames(m_frameSocket);
    auto viewer = startViewer(arguments(m_shadow.fingerprint()));
    ASSERT_TRUE(connected(*viewer)) << viewer->standardError().toStdString();
    const int input = connectUnix(m_inputSocket);
    ASSERT_GE(input, 0);
    ASSERT_TRUE(paint("red"));
    // Makes sure the reader is connected and receiving, so that closing it below breaks a stream
    // in use.
    ASSERT_TRUE(waitForColour(frames, 255, 0, 0));

    frames.closeReader();
    // closeReader() has returned, so the listener adds no more messages and this count is a fixed
    // value to compare with.
    const size_t seen = frames.count();
    ASSERT_TRUE(paint("green"));
    ASSERT_TRUE(sendLine(input, QStringLiteral(R"({"type":"mouse","flags":%1,"x":12,"y":34})").arg(mouseMove)));
    EXPECT_TRUE(waitUntil([&] { return mouseLocation() == QStringLiteral("x:12 y:34"); }));
    EXPECT_TRUE(viewer->running());
    EXPECT_EQ(frames.count(), seen);

    ::close(input);
    ASSERT_TRUE(viewer->waitForExit(60s));
    EXPECT_FALSE(sanitizerReported(viewer->standardError())) << viewer->standardError().toStdString();
    EXPECT_EQ(viewer->exitCode(), 0) << viewer->standardError().toStdString();
}

TEST_F(ViewerAgainstShadow, RefusesAServerWithAnotherCertificate)
{
    FrameListener frames(m_frameSocket);
    QString wrong = m_shadow.fingerprint();
    // Swaps the first hex digit for one that surely differs: "AB:..." becomes "0B:...", and
    // "0B:..." becomes "1B:...".
    wrong[0] = wrong[0] == u'0' ? u'1' : u'0';
    auto viewer = startViewer(arguments(wrong));
    ASSERT_TRUE(viewer->waitForExit(60s));
    EXPECT_FALSE(sanitizerReported(viewer->standardError())) << viewer->standardError().toStdString();
    EXPECT_EQ(viewer->exitCode(), 1);
    // The message names the fingerprint the server really has, in lower case and without colons:
    // "AB:CD" appears as "abcd".
    const QString expected = QStringLiteral("[zarvo-viewer] connect failed: server certificate rejected: its SHA-256 "
                                            "fingerprint %1 does not match --cert-sha256\n")
                                 .arg(m_shadow.fingerprint().remove(u':').toLower());
    EXPECT_TRUE(viewer->standardError().contains(expected)) << viewer->standardError().toStdString();
    EXPECT_FALSE(std::any_of(frames.messages().begin(), frames.messages().end(),
        [](const FrameMessage& m) { return m.json == R"({"type":"painted"})"; }));
}

TEST_F(ViewerAgainstShadow, ReportsAClosedPort)
{
    FrameListener frames(m_frameSocket);
    QStringList closedPort = arguments(m_shadow.fingerprint());
    closedPort[3] = QString::number(freeTcpPort());
    auto viewer = startViewer(closedPort);
    ASSERT_TRUE(viewer->waitForExit(60s));
    EXPECT_FALSE(sanitizerReported(viewer->standardError())) << viewer->standardError().toStdString();
    EXPECT_EQ(viewer->exitCode(), 1);
    // The exact error code is left open and just its form is checked: 0x, eight upper-case hex
    // digits, a space and an opening bracket.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral(R"(\[zarvo-viewer\] connect failed: connect failed: 0x[0-9A-F]{8} \()"))
            .match(viewer->standardError())
            .hasMatch())
        << viewer->standardError().toStdString();
}

TEST_F(ViewerAgainstShadow, ConnectsToPort3389ForPortZero)
{
    if (!portIsFree(3389))
        GTEST_SKIP() << "port 3389 is taken on this machine";
    ShadowServer standardPort;
    ASSERT_TRUE(standardPort.start(m_display, 3389));
    FrameListener frames(m_frameSocket);
    QStringList portZero = arguments(standardPort.fingerprint());
    portZero[3] = QStringLiteral("0");
    auto viewer = startViewer(portZero);
    ASSERT_TRUE(connected(*viewer)) << viewer->standardError().toStdString();
    // The viewer reports the port as it was given, 0, although it connected to 3389.
    EXPECT_TRUE(viewer->standardError().contains(QStringLiteral("[zarvo-viewer] connected to 127.0.0.1:0\n")));
}

// A TCP listener that never accepts: it tells whether anybody connected.
class SilentPort
{
public:
    SilentPort()
    {
        // Non-blocking, so that contacted() returns at once when nobody has connected.
        m_descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(m_descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_descriptor, 4);
        ::getsockname(m_descriptor, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
    }
    ~SilentPort() { ::close(m_descriptor); }
    uint16_t port() const { return m_port; }
    bool contacted() const
    {
        // The kernel completes connections into the listen queue without an accept, so a client
        // that has come and gone is still found here. A call takes one connection off the queue,
        // so a second call can give false.
        const int client = ::accept(m_descriptor, nullptr, nullptr);
        if (client >= 0)
            ::close(client);
        return client >= 0;
    }

private:
    int m_descriptor = -1;
    uint16_t m_port = 0;
};

TEST(ViewerFailures, FailsWithoutAFrameListenerBeforeAnyRdpTraffic)
{
    SilentPort server;
    const QString frameSocket = privateFolder() + QStringLiteral("/frames.sock");
    // The fingerprint has the length of a SHA-256 value, 64 hex digits for 32 bytes. No
    // certificate is compared with it, as the viewer must give up before it connects.
    Program viewer(viewerProgram(),
        { QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
            QString::number(server.port()), QStringLiteral("--frame-socket"), frameSocket,
            QStringLiteral("--cert-sha256"), QString(64, u'a') });
    ASSERT_TRUE(viewer.waitForStarted());
    ASSERT_TRUE(viewer.waitForExit(60s));
    EXPECT_FALSE(sanitizerReported(viewer.standardError())) << viewer.standardError().toStdString();
    EXPECT_EQ(viewer.exitCode(), 1);
    EXPECT_TRUE(viewer.standardError().contains(QStringLiteral("[zarvo-viewer] connect failed: failed to open frame "
                                                               "pipe '%1' -- is the Electron pipe server listening?\n")
                                                    .arg(frameSocket)));
    // Asked after the viewer has exited, so a connection from any point of its run would show.
    EXPECT_FALSE(server.contacted());
}

TEST(ViewerFailures, RefusesAFrameListenerOfAnotherUser)
{
    ZARVO_SKIP_UNLESS_ROOT("running a listener as another user");
    SilentPort server;
    // The other user must be able to create its socket here.
    const QString folder = privateFolder();
    // The hex digits of QFileDevice::Permissions stand for owner, user, group and others, and 7 is
    // read, write and execute, so 0x7777 opens the folder to everyone.
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
    // The other user also has to pass through the parent folder to reach this one; execute
    // permission is enough for that.
    ASSERT_TRUE(QFile::setPermissions(processRoot(), QFile::permissions(processRoot()) | QFile::ExeOther));
    const QString frameSocket = folder + QStringLiteral("/frames.sock");
    // The script prints ready after listen(), so the viewer cannot come too early. It does not
    // need to accept, because the kernel completes the connection by itself; it just has to stay
    // alive while the viewer runs.
    Program listener(QStringLiteral("setpriv"),
        { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
            QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"),
            QStringLiteral("import socket, sys, time\n"
                           "s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(1)\n"
                           "print('ready', flush=True)\n"
                           "time.sleep(120)\n"),
            frameSocket });
    ASSERT_TRUE(listener.waitForOutputLine(QStringLiteral("ready"), 30s)) << listener.standardError().toStdString();

    Program viewer(viewerProgram(),
        { QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
            QString::number(server.port()), QStringLiteral("--frame-socket"), frameSocket,
            QStringLiteral("--cert-sha256"), QString(64, u'a') });
    ASSERT_TRUE(viewer.waitForStarted());
    ASSERT_TRUE(viewer.waitForExit(60s));
    EXPECT_FALSE(sanitizerReported(viewer.standardError())) << viewer.standardError().toStdString();
    EXPECT_EQ(viewer.exitCode(), 1);
    EXPECT_TRUE(viewer.standardError().contains(
        QStringLiteral("[zarvo-viewer] connect failed: frame socket '%1' is served by another user; refused\n")
            .arg(frameSocket)))
        << viewer.standardError().toStdString();
    EXPECT_FALSE(server.contacted());
}

} // namespace
} // namespace zarvo::test::viewer
