#include "ZarvoClient/RemoteDesktop/FrameSocketReader.h"

#include "ZarvoClient/RemoteDesktop/FrameComposer.h"
#include "ZarvoFoundation/SocketShutdown.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QtEndian>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>

namespace zarvo {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto publishInterval = std::chrono::milliseconds(1000 / 30);
// A whole 16384-square screen of RGBA pixels and its header.
constexpr quint64 largestMessage = quint64(16384) * 16384 * 4 + 4096;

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
    int wake[2] = { -1, -1 };
    if (size_t(path.size()) < sizeof address.sun_path) {
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    }
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(listener, 1) != 0 || ::pipe2(wake, O_CLOEXEC) != 0) {
        const QString detail = QString::fromLocal8Bit(strerror(errno));
        if (listener >= 0)
            ::close(listener);
        QDir(folder).removeRecursively();
        return failed(detail);
    }
    return std::unique_ptr<FrameSocketReader>(new FrameSocketReader(folder, listener, wake, std::move(publish)));
}

FrameSocketReader::FrameSocketReader(QString folder, int listener, int wake[2], Publish publish)
    : m_folder(std::move(folder))
    , m_publish(std::move(publish))
    , m_listener(listener)
    , m_wake { wake[0], wake[1] }
{
    m_thread = std::thread([this] { run(); });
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
        const char byte = 0;
        [[maybe_unused]] const ssize_t woken = ::write(m_wake[1], &byte, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard guard(m_lock);
    shutdownAndClose(m_listener);
    shutdownAndClose(m_connection);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    QDir(m_folder).removeRecursively();
}

void FrameSocketReader::run()
{
    const int connection = acceptOwnUser();
    if (connection >= 0)
        read(connection);
}

int FrameSocketReader::acceptOwnUser()
{
    int listener = -1;
    {
        std::lock_guard guard(m_lock);
        listener = m_listener;
    }
    std::array<pollfd, 2> watched { { { listener, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } } };
    while (true) {
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (watched[1].revents)
            return -1;
        int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        ucred peer {};
        socklen_t size = sizeof peer;
        if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
            shutdownAndClose(connection);
            continue;
        }
        std::lock_guard guard(m_lock);
        m_connection = connection;
        shutdownAndClose(m_listener);
        return connection;
    }
}

void FrameSocketReader::read(int connection)
{
    FrameComposer composer;
    QByteArray pending;
    bool changed = false;
    Clock::time_point lastPublished {};
    std::array<char, 256 * 1024> chunk;
    std::array<pollfd, 2> watched { { { connection, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } } };
    bool open = true;
    while (open || changed) {
        if (changed && Clock::now() - lastPublished >= publishInterval) {
            const QByteArray image = composer.jpeg();
            if (!image.isEmpty())
                m_publish(image);
            lastPublished = Clock::now();
            changed = false;
        }
        int timeout = -1;
        if (changed) {
            const auto left = publishInterval - (Clock::now() - lastPublished);
            timeout = std::max(0, int(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) + 1);
        }
        watched[0].fd = open ? connection : -1;
        const int ready = ::poll(watched.data(), watched.size(), timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || watched[1].revents)
            return;
        if (!open || !watched[0].revents)
            continue;
        const ssize_t received = ::recv(connection, chunk.data(), chunk.size(), 0);
        if (received < 0 && errno == EINTR)
            continue;
        if (received <= 0) {
            open = false;
            continue;
        }
        pending.append(chunk.data(), received);
        while (pending.size() >= 8) {
            const quint32 total = qFromLittleEndian<quint32>(pending.constData());
            const quint32 headerLength = qFromLittleEndian<quint32>(pending.constData() + 4);
            if (total < 4 || headerLength > total - 4 || total > largestMessage) {
                // Not the viewer's framing: nothing after this can be trusted.
                open = false;
                break;
            }
            if (quint64(pending.size()) < quint64(total) + 4)
                break;
            const QJsonObject header = QJsonDocument::fromJson(pending.mid(8, headerLength)).object();
            const QByteArray payload = pending.mid(8 + headerLength, total - 4 - headerLength);
            pending.remove(0, qsizetype(total) + 4);
            changed = composer.apply(header, payload) || changed;
        }
    }
}

} // namespace zarvo
