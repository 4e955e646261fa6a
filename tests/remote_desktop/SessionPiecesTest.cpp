/*
 * Tests the pieces of a remote desktop session with the test playing the other end of each link.
 * FrameMessages cuts a byte stream into messages, FrameComposer applies them to a screen, and
 * SharedFramebuffer copies painted rects out of a memory file shared with the viewer.
 * FrameSocketReader takes such a stream from a Unix socket and hands out finished images, while
 * LocalBridge passes bytes between two links. Images from the reader's callback are collected
 * under a mutex, and the tests wait for them before they compare.
 */
#include "TestSupport.h"
#include "ViewerScreen.h"

#include "ZarvoClient/RemoteDesktop/FrameComposer.h"
#include "ZarvoClient/RemoteDesktop/FrameMessages.h"
#include "ZarvoClient/RemoteDesktop/FrameSocketReader.h"
#include "ZarvoClient/RemoteDesktop/LocalBridge.h"
#include "ZarvoClient/RemoteDesktop/SharedFramebuffer.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QtEndian>

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>

using namespace zarvo;
using namespace std::chrono_literals;

namespace {

// Gives a connected descriptor that the caller closes, or -1 when nobody listens on the port. The
// bridge test takes that -1 as the sign that the listener is gone.
int connectLoopback(quint16 port)
{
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

// Blocks until size bytes have come or the link ends, since one recv may return fewer than asked.
// A shorter result therefore means an ended link, and asking for 1 byte and getting none is how
// the tests check for that.
QByteArray readSome(int descriptor, qsizetype size)
{
    QByteArray bytes(size, '\0');
    qsizetype got = 0;
    while (got < size) {
        const ssize_t n = ::recv(descriptor, bytes.data() + got, size_t(size - got), 0);
        if (n <= 0)
            break;
        got += n;
    }
    bytes.resize(got);
    return bytes;
}

// Builds one message: two little-endian 32-bit counts, the JSON header, then the payload. The
// first count covers all that follows it, the second only the header. The 15 bytes of
// {"type":"jpeg"} with a payload of 100 bytes give the counts 119 and 15.
QByteArray message(const QJsonObject& header, const QByteArray& payload = {})
{
    const QByteArray json = QJsonDocument(header).toJson(QJsonDocument::Compact);
    QByteArray bytes(8, '\0');
    qToLittleEndian<quint32>(quint32(json.size() + payload.size() + 4), bytes.data());
    qToLittleEndian<quint32>(quint32(json.size()), bytes.data() + 4);
    return bytes + json + payload;
}

void append(FrameMessages& messages, const char* data, qsizetype size)
{
    std::memcpy(messages.reserve(size + 5), data, size_t(size)); // more room than filled, as a socket read leaves
    messages.commit(size);
}

// Four bytes a pixel in the order red, green, blue, alpha, all opaque; a test that wants
// transparency changes the alpha bytes afterwards.
QByteArray pixels(int width, int height, QColor colour)
{
    QByteArray bytes;
    for (int i = 0; i < width * height; ++i) {
        bytes += char(colour.red());
        bytes += char(colour.green());
        bytes += char(colour.blue());
        bytes += char(255);
    }
    return bytes;
}

// An image that cannot be decoded gives an invalid QColor, which equals no real colour, so a
// comparison with an expected colour fails.
QColor centre(const QByteArray& image)
{
    const QImage decoded = QImage::fromData(image);
    return decoded.isNull() ? QColor() : decoded.pixelColor(decoded.width() / 2, decoded.height() / 2);
}

// The one colour every pixel of the decoded image has, or "mixed".
QString soleColour(const QByteArray& image)
{
    const QImage decoded = QImage::fromData(image);
    if (decoded.isNull())
        return QStringLiteral("none");
    // The comparison is exact, so a single pixel that differs from the top left one is enough for
    // "mixed".
    const QRgb first = decoded.pixel(0, 0);
    for (int y = 0; y < decoded.height(); ++y)
        for (int x = 0; x < decoded.width(); ++x)
            if (decoded.pixel(x, y) != first)
                return QStringLiteral("mixed");
    return QColor(first).name();
}

// The viewer's end of a reader's frame socket.
int connectViewer(const FrameSocketReader& reader)
{
    const int viewer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(reader.frameSocketPath());
    // The path is copied without its terminating null, which the zeroed address supplies; it must
    // be short enough to leave room for that.
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (::connect(viewer, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(viewer);
        return -1;
    }
    return viewer;
}

// Each row of the decoded image as colour names, top row first.
QStringList rows(const QByteArray& image)
{
    // An image that cannot be decoded has height 0 and gives an empty list.
    const QImage decoded = QImage::fromData(image);
    QStringList rows;
    for (int y = 0; y < decoded.height(); ++y) {
        QStringList row;
        for (int x = 0; x < decoded.width(); ++x)
            row << decoded.pixelColor(x, y).name();
        rows << row.join(u' ');
    }
    return rows;
}

// Sends bytes with a descriptor attached, as the viewer hands over its screen.
bool sendWithDescriptor(int socket, const QByteArray& bytes, int descriptor)
{
    // iovec has no const variant; sendmsg only reads the bytes, so casting the const away changes
    // nothing. There must be at least one byte, because a stream socket does not carry a
    // descriptor alone.
    iovec part { const_cast<char*>(bytes.constData()), size_t(bytes.size()) };
    // The buffer is read as a cmsghdr, hence the alignment. CMSG_SPACE counts the padding after
    // the data, while cmsg_len below takes CMSG_LEN, which does not.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] {};
    msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(rights), &descriptor, sizeof descriptor);
    // The kernel puts its own reference to the file into the message, so this descriptor can be
    // closed straight after. It is closed when sending fails too: the caller gives it up either
    // way. MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
    // test program.
    const bool sent = ::sendmsg(socket, &message, MSG_NOSIGNAL) == bytes.size();
    ::close(descriptor);
    return sent;
}

} // namespace

TEST(FrameComposerTest, messagesThatDoNotFitLeaveTheScreenAlone)
{
    struct Case
    {
        const char* name;
        QJsonObject header;
        QByteArray payload;
        bool applied;
    };
    // All cases run on a 4×4 screen, so x = 3 is the last column and still allowed. The extreme
    // numbers stand close to the ends of the int range, where adding or subtracting a position or
    // a size could overflow.
    const Case cases[] = {
        { "painted rects without a shared screen", QJsonObject { { "type", "painted" } },
            test::paintedRects({ QRect(0, 0, 1, 1) }), false },
        { "huge resize", QJsonObject { { "type", "resize" }, { "w", 100000 }, { "h", 4 } }, {}, false },
        { "cursor", QJsonObject { { "type", "cursor" }, { "w", 1 }, { "h", 1 }, { "xhot", 0 }, { "yhot", 0 } },
            pixels(1, 1, Qt::green), true },
        { "hotspot outside its cursor",
            QJsonObject { { "type", "cursor" }, { "w", 1 }, { "h", 1 }, { "xhot", -2147483647 }, { "yhot", 0 } },
            pixels(1, 1, Qt::green), false },
        { "pointer on the screen", QJsonObject { { "type", "cursor_pos" }, { "x", 3 }, { "y", 0 } }, {}, true },
        { "pointer off the screen", QJsonObject { { "type", "cursor_pos" }, { "x", 2147483647 }, { "y", 0 } }, {},
            false },
        { "unknown", QJsonObject { { "type", "sound" } }, {}, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameComposer composer;
        // Nothing before the first resize.
        EXPECT_FALSE(composer.apply(QJsonObject { { "type", "cursor_pos" }, { "x", 0 }, { "y", 0 } }, {}));
        // A new composer has no screen, so each case needs this resize before its own message can
        // be judged by its content.
        ASSERT_TRUE(composer.apply(QJsonObject { { "type", "resize" }, { "w", 4 }, { "h", 4 } }, {}));
        const QByteArray before = composer.encoded();
        EXPECT_EQ(composer.apply(c.header, c.payload), c.applied);
        // Only a refused message must leave the image byte for byte as it was; an accepted cursor
        // or pointer position may change it.
        if (!c.applied) {
            EXPECT_EQ(composer.encoded(), before);
        }
    }
}

TEST(FrameComposerTest, paintedRectsLandExactlyWhereNamedAndEarlierImagesKeepTheirPixels)
{
    test::ViewerScreen viewer(QSize(4, 3));
    ASSERT_TRUE(viewer.isMade());
    FrameComposer composer;
    // The composer gets the viewer's memory file here, yet its own picture stays black until a
    // painted message names a rect.
    ASSERT_TRUE(composer.share(QJsonObject { { "type", "shared_screen" }, { "w", 4 }, { "h", 3 } }, viewer.handOut()));
    const QByteArray black = composer.encoded();
    // Two neighbouring pixels with different channel values in one 2×1 rect show both a shifted
    // copy and swapped channels.
    viewer.paint(QRect(1, 1, 1, 1), QColor(1, 2, 3));
    viewer.paint(QRect(2, 1, 1, 1), QColor(250, 128, 7));
    viewer.paint(QRect(0, 0, 1, 1), Qt::white); // named by no message: not copied
    ASSERT_TRUE(composer.apply(QJsonObject { { "type", "painted" } }, test::paintedRects({ QRect(1, 1, 2, 1) })));
    const QByteArray painted = composer.encoded();
    EXPECT_EQ(rows(painted),
        QStringList({ "#000000 #000000 #000000 #000000", "#000000 #010203 #fa8007 #000000",
            "#000000 #000000 #000000 #000000" }));
    // The image handed out before the rect is its own: the rect did not reach it.
    EXPECT_EQ(rows(black).join(u' ').count(QStringLiteral("#000000")), 12);

    // The pointer is drawn over the handed-out image only, blended by its transparency.
    QByteArray cursor = pixels(2, 1, QColor(0, 255, 0));
    // Byte 7 is the alpha of the second pixel: 4 bytes for the first one, then red, green and
    // blue.
    cursor[7] = 0; // its right pixel is transparent
    ASSERT_TRUE(composer.apply(
        QJsonObject { { "type", "cursor" }, { "w", 2 }, { "h", 1 }, { "xhot", 1 }, { "yhot", 0 } }, cursor));
    // The hotspot 1,0 is the cursor's own pixel that sits on the pointer position, so with the
    // pointer at 1,1 the cursor starts at 0,1. Its green pixel covers column 0, and its
    // transparent one lies over column 1, where #010203 shows through.
    ASSERT_TRUE(composer.apply(QJsonObject { { "type", "cursor_pos" }, { "x", 1 }, { "y", 1 } }, {}));
    const QByteArray withPointer = composer.encoded();
    EXPECT_EQ(rows(withPointer).at(1), "#00ff00 #010203 #fa8007 #000000");
    // Taking the screen back for the next messages leaves the handed-out image as it was.
    composer.prepareForChanges();
    // Hiding the pointer brings the painted screen back unchanged, which shows that the pointer
    // was not drawn into the composer's own pixels.
    ASSERT_TRUE(composer.apply(QJsonObject { { "type", "cursor" }, { "hidden", true } }, {}));
    EXPECT_EQ(rows(composer.encoded()), rows(painted));
    EXPECT_EQ(rows(withPointer).at(1), "#00ff00 #010203 #fa8007 #000000");
}

TEST(FrameMessagesTest, countsThatDoNotHoldTogetherBreakTheFramingAndAMessageOnItsWayWaits)
{
    struct Case
    {
        const char* name;
        quint32 total;
        quint32 headerLength;
        bool broken;
    };
    const QByteArray json = R"({"type":"jpeg"})";
    // The header is 15 bytes long. In the first case the counts say 119 and 15, and 10 of the 100
    // payload bytes are there, so the message waits. In the second a total of 4 covers just the
    // header count and leaves no room for a header. In the last the header should have 64 bytes
    // and 25 have come.
    const Case cases[] = {
        { "payload on its way", quint32(4 + json.size() + 100), quint32(json.size()), false },
        { "header longer than the message", 4, quint32(json.size()), true },
        { "past the largest screen", 0xffffffffu, quint32(json.size()), true },
        { "header still arriving", quint32(4 + 64 + 100), 64, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes(8, '\0');
        qToLittleEndian<quint32>(c.total, bytes.data());
        qToLittleEndian<quint32>(c.headerLength, bytes.data() + 4);
        bytes += json + QByteArray(10, '\x7f');
        FrameMessages messages;
        append(messages, bytes.constData(), bytes.size());
        // A message on its way and a broken stream both give nothing here; broken() is what tells
        // them apart.
        EXPECT_FALSE(messages.next().has_value());
        EXPECT_EQ(messages.broken(), c.broken);
    }
}

TEST(FrameMessagesTest, splitsAStreamIntoItsMessagesHoweverItArrives)
{
    const QByteArray payload = pixels(3, 2, QColor(9, 8, 7));
    const QByteArray stream = message({ { "type", "resize" }, { "w", 3 }, { "h", 2 } })
        + message({ { "type", "cursor" }, { "w", 3 }, { "h", 2 }, { "xhot", 0 }, { "yhot", 0 } }, payload);
    // Pieces of 1 byte stop at every possible place, even inside the counts. Pieces of 7 fall out
    // of step with the 4-byte counts, and the whole stream at once puts two messages into one
    // append.
    for (const qsizetype piece : { qsizetype(1), qsizetype(7), stream.size() }) {
        SCOPED_TRACE(piece);
        FrameMessages messages;
        QStringList types;
        QList<QByteArray> payloads;
        for (qsizetype at = 0; at < stream.size(); at += piece) {
            append(messages, stream.constData() + at, std::min(piece, stream.size() - at));
            // One append can complete more than one message, so next() is called until it has none
            // left.
            while (const auto next = messages.next()) {
                types << next->header.value(QLatin1String("type")).toString();
                // Copied out at once, because the list is compared after further appends to the
                // buffer.
                payloads << next->payload.toByteArray();
            }
        }
        EXPECT_EQ(types, QStringList({ "resize", "cursor" }));
        EXPECT_EQ(payloads, QList<QByteArray>({ QByteArray(), payload }));
        EXPECT_FALSE(messages.broken());
    }

    // A header longer than its message is not the viewer's framing: nothing after it is read.
    FrameMessages broken;
    QByteArray bad(8, '\0');
    // A total of 4 leaves 0 bytes for the header, but the second count claims 1.
    qToLittleEndian<quint32>(4, bad.data());
    qToLittleEndian<quint32>(1, bad.data() + 4);
    append(broken, bad.constData(), bad.size());
    // A well-formed message after the bad one is not returned either. The counts are the only
    // marks between messages, so once they are wrong there is no telling where the next one
    // starts.
    const QByteArray good = message({ { "type", "resize" }, { "w", 1 }, { "h", 1 } });
    append(broken, good.constData(), good.size());
    EXPECT_FALSE(broken.next().has_value());
    EXPECT_TRUE(broken.broken());
}

TEST(LocalBridgeTest, relaysOneConnectionBothWaysAndStopsOnce)
{
    // relay[0] goes to the bridge, and relay[1] stays here to play the far end of the relay.
    int relay[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, relay), 0);
    auto bridge = LocalBridge::open(relay[0]);
    ASSERT_TRUE(bridge.has_value()) << bridge.error().description().toStdString();
    ::close(relay[0]); // the bridge works on its own copy
    const int viewer = connectLoopback((*bridge)->port());
    ASSERT_GE(viewer, 0);
    // Both directions are tried with different words, so bytes echoed to their sender would not
    // pass.
    ASSERT_EQ(::send(viewer, "hello", 5, MSG_NOSIGNAL), 5);
    EXPECT_EQ(readSome(relay[1], 5), "hello");
    ASSERT_EQ(::send(relay[1], "back", 4, MSG_NOSIGNAL), 4);
    EXPECT_EQ(readSome(viewer, 4), "back");
    // A second link is not accepted: the listener is gone.
    EXPECT_EQ(connectLoopback((*bridge)->port()), -1);

    (*bridge)->stop();
    (*bridge)->stop();
    EXPECT_TRUE((*bridge)->isClosed());
    // On an open link this read would block, so an empty result shows that the bridge has ended
    // this side; the next line checks the same for the relay.
    EXPECT_EQ(readSome(viewer, 1), QByteArray());
    EXPECT_EQ(readSome(relay[1], 1), QByteArray());
    ::close(viewer);
    ::close(relay[1]);
}

TEST(LocalBridgeTest, joinsAHandedLinkToTheRelayUntilEitherEnds)
{
    int relay[2];
    int link[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, relay), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link), 0);
    // Unlike open(), join() gets a link that is already connected, so no port is involved. link[1]
    // plays the program at the other end of it.
    auto bridge = LocalBridge::join(relay[0], link[0]);
    ASSERT_TRUE(bridge.has_value()) << bridge.error().description().toStdString();
    ::close(relay[0]);
    ASSERT_EQ(::send(link[1], "screen", 6, MSG_NOSIGNAL), 6);
    EXPECT_EQ(readSome(relay[1], 6), "screen");
    ASSERT_EQ(::send(relay[1], "keys", 4, MSG_NOSIGNAL), 4);
    EXPECT_EQ(readSome(link[1], 4), "keys");

    // The server going away ends the relay too.
    ::close(link[1]);
    // The read returns once the end of the link has been passed on to the relay. This comes before
    // stop(), so it is the closed link and not the stop that ends the relay.
    EXPECT_EQ(readSome(relay[1], 1), QByteArray());
    (*bridge)->stop();
    EXPECT_TRUE((*bridge)->isClosed());
    ::close(relay[1]);
}

TEST(FrameSocketReaderTest, composesTheViewersMessagesIntoImagesAndCleansUp)
{
    // Guards images, which the reader's callback fills while the test looks at it.
    std::mutex lock;
    QList<QByteArray> images;
    auto reader = FrameSocketReader::listen([&](const QByteArray& image) {
        std::lock_guard guard(lock);
        images << image;
    });
    ASSERT_TRUE(reader.has_value()) << reader.error().description().toStdString();
    const QString folder = (*reader)->folder();
    EXPECT_TRUE(folder.startsWith(QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"))));
    struct stat status
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
    // The mask removes the file type bits from st_mode. Mode 0700 lets just the owner into the
    // folder, and so to the socket inside it.
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    const int viewer = connectViewer(**reader);
    ASSERT_GE(viewer, 0);
    test::ViewerScreen drawn(QSize(8, 8));
    ASSERT_TRUE(drawn.isMade());
    drawn.paint(QRect(0, 0, 8, 8), Qt::red);
    const QByteArray stream = message({ { "type", "shared_screen" }, { "w", 8 }, { "h", 8 } })
        + message({ { "type", "painted" } }, test::paintedRects({ QRect(0, 0, 8, 8) }));
    // Split mid-message, as a stream may deliver it; the memory file comes with the first bytes.
    ASSERT_TRUE(sendWithDescriptor(viewer, stream.first(20), drawn.handOut()));
    ASSERT_EQ(::send(viewer, stream.constData() + 20, size_t(stream.size() - 20), MSG_NOSIGNAL), stream.size() - 20);
    // The last image is checked and not the first, as a black one may be published before the rect
    // is copied.
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(lock);
        return !images.isEmpty() && centre(images.last()) == QColor(Qt::red);
    }));

    (*reader)->stop();
    (*reader)->stop();
    // stop() takes the socket's folder away, and the viewer then reads the end of its link.
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(readSome(viewer, 1), QByteArray());
    ::close(viewer);
}

TEST(FrameSocketReaderTest, everyScreenIsPublishedWholeHoweverTheReadsCutTheStream)
{
    // Whole screens, as a desktop shared through its portal sends them.
    const auto jpeg = [](QColor colour) {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer file(&bytes);
        file.open(QIODevice::WriteOnly);
        // Quality 100 keeps the loss small; what is left of it is why the test compares with the
        // colour of the decoded image and not with pure red or blue.
        image.save(&file, "JPEG", 100);
        return bytes;
    };
    const QByteArray redImage = jpeg(Qt::red);
    const QByteArray blueImage = jpeg(Qt::blue);
    const QByteArray red = message({ { "type", "jpeg" } }, redImage);
    const QByteArray stream = red + message({ { "type", "jpeg" } }, blueImage);
    struct Case
    {
        const char* name;
        QList<qsizetype> cuts; // where one read ends and the next begins
    };
    // A cut at red.size() + 10 gives the first read the whole red message, the two counts of the
    // blue one and 2 bytes of its header. The reader must then publish red and keep those 10 bytes
    // for the next read.
    const Case cases[] = {
        { "both screens in one read", {} },
        { "the blue screen's first bytes in the read that ends the red one", { red.size() + 10 } },
        { "the red screen across two reads, the blue one's first bytes with its end",
            { red.size() - 10, red.size() + 10 } },
        { "each screen in reads of its own", { red.size() } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex lock;
        QStringList published;
        auto reader = FrameSocketReader::listen([&](const QByteArray& image) {
            std::lock_guard guard(lock);
            published << soleColour(image);
        });
        ASSERT_TRUE(reader.has_value()) << reader.error().description().toStdString();
        const int viewer = connectViewer(**reader);
        ASSERT_GE(viewer, 0);
        qsizetype sent = 0;
        // The end of the stream is added as the last cut, so a case without cuts sends all in one
        // go.
        for (const qsizetype end : c.cuts + QList<qsizetype> { stream.size() }) {
            ASSERT_EQ(::send(viewer, stream.constData() + sent, size_t(end - sent), MSG_NOSIGNAL), end - sent);
            sent = end;
            // Every byte sent is taken before the next part goes: each part is a read of its own.
            ASSERT_TRUE(test::waitUntil([&] {
                // SIOCOUTQ reports what the peer has not yet taken from the socket. Starting from
                // -1 keeps a value that was not filled in from passing for 0.
                int unread = -1;
                return ::ioctl(viewer, SIOCOUTQ, &unread) == 0 && unread == 0;
            }));
        }
        // Blue is sent last, so once it is there the red image must have been published too, if it
        // is to come at all.
        ASSERT_TRUE(test::waitUntil([&] {
            std::lock_guard guard(lock);
            return published.contains(soleColour(blueImage));
        }));
        (*reader)->stop();
        // The exact list rules out a lost screen, one published twice, a wrong order and an image
        // put together from both.
        EXPECT_EQ(published, QStringList({ soleColour(redImage), soleColour(blueImage) }));
        ::close(viewer);
    }
}

TEST(SharedFramebufferTest, refusesAMemoryFileThatCouldShrinkGrowOrMisplaceThePixels)
{
    // A file that shrinks under its mapping would kill the reading process with SIGBUS, hence the
    // seals on its size. F_SEAL_SEAL also forbids any later change of the seals.
    constexpr int sealed = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;
    struct Case
    {
        const char* name;
        QSize named; // the size the message gives; the file holds a 4×3 screen and extraBytes more
        qsizetype extraBytes;
        int seals;
        QString error; // empty: mapped
    };
    // A 4×3 screen has 4 · 3 · 4 = 48 bytes of pixels, and its file holds 64 more, 112 in all; for
    // 4×4 it is 64 + 64 = 128. The size must match exactly: a row of 16 bytes too many is refused
    // just like one missing byte. A side of 16385 is refused by the named size alone.
    const Case cases[] = {
        { "sealed and sized", { 4, 3 }, 0, sealed, {} },
        { "not sealed", { 4, 3 }, 0, 0,
            QStringLiteral("the shared screen's memory file is not sealed against shrinking and growing") },
        { "free to grow", { 4, 3 }, 0, F_SEAL_SHRINK,
            QStringLiteral("the shared screen's memory file is not sealed against shrinking and growing") },
        { "a byte short", { 4, 3 }, -1, sealed,
            QStringLiteral("the shared screen's memory file holds 111 bytes, not the 112 of a 4×3 screen") },
        { "a row long", { 4, 3 }, 16, sealed,
            QStringLiteral("the shared screen's memory file holds 128 bytes, not the 112 of a 4×3 screen") },
        { "named larger than it is", { 4, 4 }, 0, sealed,
            QStringLiteral("the shared screen's memory file holds 112 bytes, not the 128 of a 4×4 screen") },
        { "named past the largest side", { 16385, 1 }, 0, sealed,
            QStringLiteral("a shared screen of 16385×1 pixels is refused") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ViewerScreen viewer(QSize(4, 3), c.extraBytes, c.seals);
        ASSERT_TRUE(viewer.isMade());
        // The descriptor goes to map() together with the size from the message; the file's real
        // size and seals are compared with what that size demands.
        const std::expected<SharedFramebuffer, QString> shared = SharedFramebuffer::map(viewer.handOut(), c.named);
        EXPECT_EQ(shared.has_value(), c.error.isEmpty());
        if (!shared) {
            EXPECT_EQ(shared.error().toStdString(), c.error.toStdString());
        }
    }
}

TEST(SharedFramebufferTest, aPaintedMessageWithARectOutsideTheScreenIsRefusedWhole)
{
    struct Case
    {
        const char* name;
        QByteArray rects;
        QString error; // empty: taken
    };
    // A rect is four 32-bit numbers, so 15 bytes cannot be a list of them. The rect 3,0 2×1 would
    // end at column 5 of 4. For the int range case, 2147483600 + 100 passes 2147483647, and a
    // wrapped negative sum would seem to lie inside.
    const Case cases[] = {
        { "the whole screen", test::paintedRects({ QRect(0, 0, 4, 3) }), {} },
        { "past the right edge", test::paintedRects({ QRect(0, 0, 1, 1), QRect(3, 0, 2, 1) }),
            QStringLiteral("the painted rect 3,0 2×1 does not lie inside the 4×3 screen") },
        { "above the top", test::paintedRects({ QRect(0, -1, 1, 1) }),
            QStringLiteral("the painted rect 0,-1 1×1 does not lie inside the 4×3 screen") },
        { "empty", test::paintedRects({ QRect(1, 1, 0, 1) }),
            QStringLiteral("the painted rect 1,1 0×1 does not lie inside the 4×3 screen") },
        { "past the int range", test::paintedFields({ 2147483600, 0, 100, 1 }),
            QStringLiteral("the painted rect 2147483600,0 100×1 does not lie inside the 4×3 screen") },
        { "a rect cut short", test::paintedRects({ QRect(0, 0, 1, 1) }).chopped(1),
            QStringLiteral("a painted message of 15 bytes is not a list of rects") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ViewerScreen viewer(QSize(4, 3));
        ASSERT_TRUE(viewer.isMade());
        std::expected<SharedFramebuffer, QString> shared = SharedFramebuffer::map(viewer.handOut(), QSize(4, 3));
        ASSERT_TRUE(shared.has_value()) << shared.error().toStdString();
        const std::expected<void, QString> added = shared->addPainted(c.rects);
        EXPECT_EQ(added.has_value(), c.error.isEmpty());
        if (!added) {
            EXPECT_EQ(added.error().toStdString(), c.error.toStdString());
        }
        // Collects what is really copied. After a refused message this must be empty, even where
        // the first rect of the list was a good one, and copyWaiting() still succeeds because
        // nothing waits.
        QRegion copied;
        EXPECT_TRUE(shared->copyWaiting([&](QRect rect, const uchar*) { copied += rect; }));
        EXPECT_EQ(copied, c.error.isEmpty() ? QRegion(0, 0, 4, 3) : QRegion());
    }
}

TEST(SharedFramebufferTest, aCopyThatAPaintCutsIntoWaitsWholeForTheNextMessage)
{
    test::ViewerScreen viewer(QSize(4, 1));
    ASSERT_TRUE(viewer.isMade());
    std::expected<SharedFramebuffer, QString> shared = SharedFramebuffer::map(viewer.handOut(), QSize(4, 1));
    ASSERT_TRUE(shared.has_value()) << shared.error().toStdString();
    viewer.paint(QRect(0, 0, 2, 1), Qt::red);
    ASSERT_TRUE(shared->addPainted(test::paintedRects({ QRect(0, 0, 2, 1) })));
    // The next paint begins while the rect is being read.
    EXPECT_FALSE(shared->copyWaiting([&](QRect, const uchar*) {
        // Painting from within the callback places the new paint exactly in the middle of the
        // copy. The copy may then hold a mixture of both paints, so copyWaiting() reports false
        // and the rect stays waiting.
        viewer.beginPaint();
        viewer.fill(QRect(0, 0, 4, 1), Qt::blue);
    }));
    int calls = 0;
    // The paint begun above has not ended, so this attempt must give up before it reads a pixel.
    EXPECT_FALSE(shared->copyWaiting([&](QRect, const uchar*) { ++calls; }));
    EXPECT_EQ(calls, 0) << "nothing is read while a paint is under way";
    viewer.endPaint();

    // The message after that paint names only its own rect; the one cut into is read again with it.
    ASSERT_TRUE(shared->addPainted(test::paintedRects({ QRect(2, 0, 2, 1) })));
    QStringList colours(4);
    EXPECT_TRUE(shared->copyWaiting([&](QRect rect, const uchar* pixels) {
        // pixels points at the rect's first pixel, with red, green and blue as the first three of
        // each 4 bytes. One row is enough, as the screen is 1 pixel high.
        for (int x = 0; x < rect.width(); ++x)
            colours[rect.x() + x] = QColor(pixels[4 * x], pixels[4 * x + 1], pixels[4 * x + 2]).name();
    }));
    // Columns 0 and 1 come from the rect that was cut into and 2 and 3 from the new message. Red
    // in the first two would mean that the old copy had been kept.
    EXPECT_EQ(colours.join(u' '), "#0000ff #0000ff #0000ff #0000ff");
    calls = 0;
    EXPECT_TRUE(shared->copyWaiting([&](QRect, const uchar*) { ++calls; }));
    EXPECT_EQ(calls, 0) << "a whole copy leaves nothing waiting";
}

TEST(FrameSocketReaderTest, showsTheRectsPaintedInASharedScreenOnceACopyOfThemIsWhole)
{
    std::mutex lock;
    QList<QStringList> published;
    auto reader = FrameSocketReader::listen([&](const QByteArray& image) {
        std::lock_guard guard(lock);
        published << rows(image);
    });
    ASSERT_TRUE(reader.has_value()) << reader.error().description().toStdString();
    const int socket = connectViewer(**reader);
    ASSERT_GE(socket, 0);
    // Waits until the image is somewhere in the list, not necessarily at its end, so a later image
    // does not make it miss the one it looks for.
    const auto shown = [&](const QStringList& image) {
        return test::waitUntil([&] {
            std::lock_guard guard(lock);
            return published.contains(image);
        });
    };
    // Waits until the reader has taken all bytes sent so far, which lets the test put its next
    // paint after that read.
    const auto taken = [&] {
        return test::waitUntil([&] {
            int unread = -1;
            return ::ioctl(socket, SIOCOUTQ, &unread) == 0 && unread == 0;
        });
    };
    const auto painted = [](const QList<QRect>& rects) {
        return message({ { "type", "painted" } }, test::paintedRects(rects));
    };

    test::ViewerScreen viewer(QSize(4, 2));
    ASSERT_TRUE(viewer.isMade());
    ASSERT_TRUE(
        sendWithDescriptor(socket, message({ { "type", "shared_screen" }, { "w", 4 }, { "h", 2 } }), viewer.handOut()));
    // The paint comes before its message: the message says that the pixels it names are ready in
    // the shared memory.
    viewer.paint(QRect(0, 0, 2, 2), Qt::red);
    const QByteArray first = painted({ QRect(0, 0, 2, 2) });
    ASSERT_EQ(::send(socket, first.constData(), size_t(first.size()), MSG_NOSIGNAL), first.size());
    const QStringList red { "#ff0000 #ff0000 #000000 #000000", "#ff0000 #ff0000 #000000 #000000" };
    ASSERT_TRUE(shown(red));

    // Its message comes while the next paint is under way: what it names is read after that paint.
    viewer.beginPaint();
    // Blue stands in the memory just while the paint is under way, so a published image with blue
    // in it would betray a copy made too early.
    viewer.fill(QRect(2, 0, 2, 2), Qt::blue);
    const QByteArray cut = painted({ QRect(2, 0, 2, 2) });
    ASSERT_EQ(::send(socket, cut.constData(), size_t(cut.size()), MSG_NOSIGNAL), cut.size());
    ASSERT_TRUE(taken());
    // The same rect turns green once its message has been taken, and a second spot is painted
    // before the paint ends.
    viewer.fill(QRect(2, 0, 2, 2), Qt::green);
    viewer.fill(QRect(0, 1, 1, 1), Qt::white);
    viewer.endPaint();
    // This message names just the white pixel at 0,1. The green columns are in no new message and
    // can appear only if the rect from the earlier one was still waiting.
    const QByteArray next = painted({ QRect(0, 1, 1, 1) });
    ASSERT_EQ(::send(socket, next.constData(), size_t(next.size()), MSG_NOSIGNAL), next.size());
    const QStringList whole { "#ff0000 #ff0000 #00ff00 #00ff00", "#ffffff #ff0000 #00ff00 #00ff00" };
    ASSERT_TRUE(shown(whole));

    (*reader)->stop();
    // The callback uses the same lock, so the list is read under it here as well.
    std::lock_guard guard(lock);
    // The new screen may be shown black before its first paint.
    const QStringList black { "#000000 #000000 #000000 #000000", "#000000 #000000 #000000 #000000" };
    if (published.first() == black)
        published.removeFirst();
    // Exactly these two images may remain: no blue one, and none with the white pixel but without
    // the green columns.
    EXPECT_EQ(published, QList<QStringList>({ red, whole }));
    ::close(socket);
}
