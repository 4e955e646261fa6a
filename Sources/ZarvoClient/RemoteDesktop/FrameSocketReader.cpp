#include "ZarvoClient/RemoteDesktop/FrameSocketReader.h"

#include "ZarvoClient/RemoteDesktop/FrameComposer.h"
#include "ZarvoClient/RemoteDesktop/FrameMessages.h"
#include "ZarvoFoundation/SocketShutdown.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace zarvo {

namespace {

using Clock = std::chrono::steady_clock;

// Twice a screen's usual refresh: a frame waits at most this long behind the one before it.
constexpr auto publishInterval = std::chrono::microseconds(1000000 / 120);

// Descriptors a read takes, and that wait for their messages.
constexpr int mostDescriptors = 4;

std::unexpected<RemoteDesktopError> failed(const QString& detail)
{
    return std::unexpected(RemoteDesktopError { RemoteDesktopError::Code::bridgeFailed, detail });
}

} // namespace

std::expected<std::unique_ptr<FrameSocketReader>, RemoteDesktopError> FrameSocketReader::listen(Publish publish)
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return failed(QStringLiteral("no runtime folder"));
    QByteArray pattern = QFile::encodeName(runtime + QStringLiteral("/zarvo-rdp-XXXXXX"));
    // mkdtemp makes the folder 0700: only this user reaches the sockets in it.
    if (!::mkdtemp(pattern.data()))
        return failed(QString::fromLocal8Bit(strerror(errno)));
    const QString folder = QFile::decodeName(pattern);
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/frame.sock"));
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    int listener = -1;
    if (size_t(path.size()) < sizeof address.sun_path) {
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    }
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(listener, 1) != 0) {
        const QString detail = QString::fromLocal8Bit(strerror(errno));
        if (listener >= 0)
            ::close(listener);
        QDir(folder).removeRecursively();
        return failed(detail);
    }
    auto reader = std::unique_ptr<FrameSocketReader>(new FrameSocketReader(folder, listener, std::move(publish)));
    if (!reader->isRunning())
        return failed(QStringLiteral("no thread for the frames"));
    return reader;
}

// The remote screen as the messages so far drew it, and when it was last published.
struct FrameSocketReader::Screen
{
    ~Screen()
    {
        for (const int descriptor : descriptors)
            ::close(descriptor);
    }

    FrameComposer composer;
    FrameMessages messages;
    // Received and not yet taken by their messages, oldest first: each comes with its message's first bytes.
    QList<int> descriptors;
    bool changed = false;
    bool ended = false; // the connection closed or broke its framing: nothing more will arrive
    Clock::time_point lastPublished {};
};

FrameSocketReader::FrameSocketReader(QString folder, int listener, Publish publish)
    : m_folder(std::move(folder))
    , m_publish(std::move(publish))
    , m_listener(listener)
    , m_screen(std::make_unique<Screen>())
{
    m_loop.watch(listener, POLLIN, [this](short) { return acceptOwnUser(); });
    if (!m_loop.start(QStringLiteral("rdp frames")))
        stop();
}

FrameSocketReader::~FrameSocketReader()
{
    stop();
}

QString FrameSocketReader::frameSocketPath() const
{
    return m_folder + QStringLiteral("/frame.sock");
}

QString FrameSocketReader::inputSocketPath() const
{
    return m_folder + QStringLiteral("/input.sock");
}

bool FrameSocketReader::isRunning() const
{
    std::lock_guard guard(m_lock);
    return m_running;
}

void FrameSocketReader::stop()
{
    {
        std::lock_guard guard(m_lock);
        if (!m_running)
            return;
        m_running = false;
    }
    m_loop.stop();
    std::lock_guard guard(m_lock);
    shutdownAndClose(m_listener);
    shutdownAndClose(m_connection);
    QDir(m_folder).removeRecursively();
}

// On the loop: the first connection from a process of this user becomes the frame connection.
bool FrameSocketReader::acceptOwnUser()
{
    int listener = -1;
    {
        std::lock_guard guard(m_lock);
        listener = m_listener;
    }
    int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
        return true;
    ucred peer {};
    socklen_t size = sizeof peer;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
        shutdownAndClose(connection);
        return true;
    }
    m_loop.unwatch(listener);
    {
        std::lock_guard guard(m_lock);
        m_connection = connection;
        shutdownAndClose(m_listener);
    }
    m_loop.watch(connection, POLLIN, [this, connection](short) { return read(connection); });
    return true;
}

// On the loop: false once the connection ended or broke the framing; what it drew is still published.
bool FrameSocketReader::read(int connection)
{
    Screen& screen = *m_screen;
    // A whole JPEG screen of a shared desktop in a few reads; the viewer's messages are far smaller.
    constexpr qsizetype chunk = 1024 * 1024;
    // Straight into the messages' bytes: a JPEG screen is copied out of the socket once.
    iovec room { screen.messages.reserve(chunk), size_t(chunk) };
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * mostDescriptors)];
    msghdr incoming {};
    incoming.msg_iov = &room;
    incoming.msg_iovlen = 1;
    incoming.msg_control = control;
    incoming.msg_controllen = sizeof control;
    const ssize_t received = ::recvmsg(connection, &incoming, MSG_CMSG_CLOEXEC);
    if (received >= 0)
        keepDescriptors(incoming);
    screen.messages.commit(std::max<ssize_t>(received, 0));
    if (received < 0 && errno == EINTR)
        return true;
    if (received <= 0) {
        screen.ended = true;
        publishWhenDue();
        return false;
    }
    // Several screens' messages often come in one read: a finished screen is handed out before the next message
    // paints over it, or it would never be shown.
    while (const std::optional<FrameMessages::Message> message = screen.messages.next()) {
        publishFinishedScreenWhenDue();
        screen.changed = apply(message->header, message->payload) || screen.changed;
    }
    screen.ended = screen.messages.broken();
    publishWhenDue();
    return !screen.ended;
}

// At most mostDescriptors wait: a viewer sends one with each screen it starts, and more are closed unread.
void FrameSocketReader::keepDescriptors(msghdr& received)
{
    for (cmsghdr* part = CMSG_FIRSTHDR(&received); part; part = CMSG_NXTHDR(&received, part)) {
        if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t count = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int descriptor = -1;
            std::memcpy(&descriptor, CMSG_DATA(part) + i * sizeof(int), sizeof descriptor);
            if (m_screen->descriptors.size() < mostDescriptors)
                m_screen->descriptors << descriptor;
            else
                ::close(descriptor);
        }
    }
}

// A shared screen takes the oldest descriptor received: the one that came with its first bytes.
bool FrameSocketReader::apply(const QJsonObject& header, QByteArrayView payload)
{
    Screen& screen = *m_screen;
    if (header.value(QLatin1String("type")).toString() != QLatin1String("shared_screen"))
        return screen.composer.apply(header, payload);
    if (screen.descriptors.isEmpty())
        return false;
    return screen.composer.share(header, screen.descriptors.takeFirst());
}

// Now, rather than at the timer, when a screen the remote side showed waits and its interval has passed.
void FrameSocketReader::publishFinishedScreenWhenDue()
{
    const Screen& screen = *m_screen;
    if (!screen.composer.hasNewScreen() || Clock::now() < screen.lastPublished + publishInterval)
        return;
    m_loop.setTimer(std::nullopt);
    publish();
}

// At most one image per interval: changes within it wait for the timer.
void FrameSocketReader::publishWhenDue()
{
    Screen& screen = *m_screen;
    if (!screen.changed || m_loop.hasTimer())
        return;
    m_loop.setTimer(std::max(Clock::now(), screen.lastPublished + publishInterval), [this] {
        const Screen& shown = *m_screen;
        // A copy the viewer painted into is no screen it showed: the next message's whole copy publishes it.
        if (!shown.composer.isMidCopy() || shown.ended)
            publish();
    });
}

void FrameSocketReader::publish()
{
    Screen& screen = *m_screen;
    const QByteArray image = screen.composer.encoded();
    if (!image.isEmpty())
        m_publish(image);
    screen.composer.prepareForChanges();
    screen.lastPublished = Clock::now();
    screen.changed = false;
}

} // namespace zarvo
