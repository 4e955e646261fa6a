/*
 * Carries requests over a FrameChannel and translates its errors into the reasons HelperClient
 * reports. open() checks the path, connects within a time limit and hands out a connection only
 * once it is up. call() then encodes a request, waits for the matching reply and decodes it. A
 * frame that makes no sense closes the channel, after which isOpen() is false and the owner has to
 * open another.
 */
#include "ZarvoClient/Backend/HelperClient/HelperConnection.h"

#include "ZarvoFoundation/FrameChannel.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/un.h>

namespace zarvo {

namespace {

QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A frame of the helper that is no reply to a request.
const ChannelError malformedFrame { ChannelError::Code::brokenFrame, {} };

// The first three cases get the system's own wording for the matching errno, whatever detail the
// channel gave.
HelperConnectionError connectionError(const ChannelError& error)
{
    using Code = HelperConnectionError::Code;
    switch (error.code) {
    case ChannelError::Code::notFound:
        return { Code::unreachable, systemErrorText(ENOENT) };
    case ChannelError::Code::accessDenied:
        return { Code::unreachable, systemErrorText(EACCES) };
    case ChannelError::Code::connectionRefused:
        return { Code::unreachable, systemErrorText(ECONNREFUSED) };
    case ChannelError::Code::unreachable:
        return { Code::unreachable, error.detail };
    case ChannelError::Code::timedOut:
        return { Code::timedOut, {} };
    case ChannelError::Code::refused:
        return { Code::refused, error.detail };
    case ChannelError::Code::brokenFrame:
        return { Code::malformedFrame, error.detail };
    case ChannelError::Code::tooLarge:
        return { Code::requestTooLarge, error.detail };
    // These ends carry no detail of their own, so callers see a plain interruption.
    case ChannelError::Code::peerClosed:
    case ChannelError::Code::backlog:
    case ChannelError::Code::closedHere:
        break;
    }
    return { Code::interrupted, {} };
}

} // namespace

HelperConnection::HelperConnection(std::unique_ptr<FrameChannel> channel)
    : m_channel(std::move(channel))
{
}

// Defined here because FrameChannel is an incomplete type in the header, and unique_ptr needs the
// full type to delete it.
HelperConnection::~HelperConnection() = default;

std::expected<std::unique_ptr<HelperConnection>, HelperConnectionError> HelperConnection::open(
    const QString& socketPath, std::chrono::milliseconds timeLimit)
{
    const QByteArray path = QFile::encodeName(socketPath);
    // Counts encoded bytes, not characters, and leaves room for the closing NUL: on Linux sun_path
    // has 108 bytes, so 107 is the longest path that passes.
    if (path.isEmpty() || static_cast<size_t>(path.size()) >= sizeof(sockaddr_un::sun_path))
        return std::unexpected(HelperConnectionError { HelperConnectionError::Code::unusableSocketPath, {} });
    auto channel = std::make_unique<FrameChannel>(QStringLiteral("HelperConnection"));
    // The helper only answers; a frame that is no reply breaks the connection, as a broken frame does.
    FrameChannel* target = channel.get();
    // Connected before the channel starts, so that an early frame is not missed. The direct
    // connection runs the lambda on the emitting thread and needs no event loop in the thread that
    // called open().
    QObject::connect(
        target, &FrameChannel::frameReceived, target, [target](const QJsonObject&) { target->close(malformedFrame); },
        Qt::DirectConnection);
    channel->connectToServer(socketPath);
    if (const auto connected = channel->waitForConnected(timeLimit); !connected)
        return std::unexpected(connectionError(connected.error()));
    // The constructor is private, which rules out make_unique.
    return std::unique_ptr<HelperConnection>(new HelperConnection(std::move(channel)));
}

HelperOutcome HelperConnection::call(
    HelperMethod method, const QJsonObject& arguments, std::chrono::milliseconds timeLimit)
{
    // The channel numbers the request.
    const auto reply = m_channel->call(encodeHelperRequest(0, method, arguments), timeLimit);
    if (!reply)
        return std::unexpected(connectionError(reply.error()));
    const auto decoded = decodeHelperReply(*reply);
    if (!decoded) {
        // Closing affects the other callers sharing this connection too: after an undecodable
        // reply the stream is given up as a whole.
        m_channel->close(malformedFrame);
        return std::unexpected(connectionError(malformedFrame));
    }
    return decoded->second;
}

// A snapshot: the connection can close right after a true answer, and call() then reports that.
bool HelperConnection::isOpen() const
{
    return m_channel->isOpen();
}

} // namespace zarvo
