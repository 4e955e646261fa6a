#include "ZarvoPlatform/TunnelServiceLink.h"

#include "ZarvoFoundation/FrameChannel.h"
#include "ZarvoHelperProtocol/Refusal.h"

#include <QDeadlineTimer>

#include <algorithm>

namespace zarvo {

namespace {

// Log lines and totals are small; a load reply carries one saved configuration.
constexpr qsizetype maxFrameBytes = 1024 * 1024;

// A refusal as the person reads it: the table's text for its word with the service's detail, or the detail alone
// for a word without a text; a word outside the table (an older service's own words) as it came.
TunnelServiceError refusal(const QJsonObject& reply)
{
    const QString word = reply.value(QStringLiteral("error")).toString();
    const QString detail = reply.value(QStringLiteral("detail")).toString();
    const std::optional<QString> text = Refusals::text(word);
    if (!text)
        return { TunnelServiceError::Code::refused, detail.isEmpty() ? word : detail };
    return { TunnelServiceError::Code::refused,
        detail.isEmpty() ? *text : *text + QStringLiteral(" (") + detail + QLatin1Char(')') };
}

std::chrono::milliseconds remaining(const QDeadlineTimer& deadline)
{
    return std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime()));
}

} // namespace

TunnelServiceError tunnelServiceError(const ChannelError& error, bool connecting)
{
    using Code = TunnelServiceError::Code;
    switch (error.code) {
    case ChannelError::Code::notFound:
    case ChannelError::Code::accessDenied:
    case ChannelError::Code::connectionRefused:
    case ChannelError::Code::unreachable:
        return { Code::unreachable, error.detail };
    case ChannelError::Code::timedOut:
        return connecting ? TunnelServiceError { Code::unreachable, error.description() }
                          : TunnelServiceError { Code::timedOut, {} };
    case ChannelError::Code::refused:
        return { Code::refused, error.detail };
    case ChannelError::Code::brokenFrame:
        return { Code::brokenReply, {} };
    case ChannelError::Code::tooLarge:
        return { Code::requestTooLarge, error.detail };
    case ChannelError::Code::peerClosed:
    case ChannelError::Code::backlog:
    case ChannelError::Code::closedHere:
        break;
    }
    return { Code::closed, {} };
}

TunnelServiceLink::TunnelServiceLink(QString socketPath, std::chrono::milliseconds timeLimit, QObject* parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
    , m_timeLimit(timeLimit)
{
}

TunnelServiceLink::~TunnelServiceLink()
{
    close();
}

void TunnelServiceLink::close()
{
    std::lock_guard guard(m_lock);
    // Its end is this object's, not the service's: no one is told. The channel's end waits for its I/O thread,
    // which delivers the pushes.
    if (m_channel)
        m_channel->disconnect(this);
    m_channel.reset();
}

int TunnelServiceLink::connectionsOpened() const
{
    std::lock_guard guard(m_lock);
    return m_connectionsOpened;
}

std::expected<FrameChannel*, TunnelServiceError> TunnelServiceLink::openChannel(std::chrono::milliseconds timeLimit)
{
    if (m_channel && m_channel->isOpen())
        return m_channel.get();
    const QDeadlineTimer deadline(timeLimit);
    m_channel.reset();
    m_channel = std::make_unique<FrameChannel>(QStringLiteral("TunnelService"), maxFrameBytes);
    ++m_connectionsOpened;
    FrameChannel* channel = m_channel.get();
    // Both on the channel's thread, in the order the frames came.
    connect(channel, &FrameChannel::frameReceived, this, &TunnelServiceLink::readPush, Qt::DirectConnection);
    channel->connectToServer(m_socketPath);
    // A channel that did not come up goes at once, and its I/O thread with it, rather than idle until the next call.
    if (const auto connected = channel->waitForConnected(remaining(deadline)); !connected) {
        m_channel.reset();
        return std::unexpected(tunnelServiceError(connected.error(), true));
    }
    const auto reply = channel->call(
        { { QStringLiteral("method"), QString(TunnelServiceProtocol::Method::subscribe) } }, remaining(deadline));
    if (!reply || !reply->value(QStringLiteral("ok")).toBool()) {
        m_channel.reset();
        return std::unexpected(reply ? refusal(*reply) : tunnelServiceError(reply.error(), false));
    }
    // Only a connection that was up is lost; one that never came up fails its call instead.
    connect(
        channel, &FrameChannel::closed, this,
        [this](const ChannelError& reason) {
            if (reason.code != ChannelError::Code::closedHere)
                emit serviceLost(tunnelServiceError(reason, false));
        },
        Qt::DirectConnection);
    emit subscribed(*reply);
    return channel;
}

std::expected<QJsonObject, TunnelServiceError> TunnelServiceLink::call(QLatin1StringView method, QJsonObject arguments)
{
    const QDeadlineTimer deadline(m_timeLimit);
    // One request at a time, as the service serves them anyway; the channel cannot be replaced under it.
    std::lock_guard guard(m_lock);
    const auto channel = openChannel(m_timeLimit);
    if (!channel)
        return std::unexpected(channel.error());
    // The channel numbers the request.
    arguments.insert(QStringLiteral("method"), QString(method));
    const auto reply = (*channel)->call(std::move(arguments), remaining(deadline));
    if (!reply)
        return std::unexpected(tunnelServiceError(reply.error(), false));
    if (!reply->value(QStringLiteral("ok")).toBool())
        return std::unexpected(refusal(*reply));
    return *reply;
}

void TunnelServiceLink::readPush(const QJsonObject& frame)
{
    using namespace TunnelServiceProtocol;
    const QString event = frame.value(QStringLiteral("event")).toString();
    if (event == Event::status) {
        if (const auto status = statusFromNumber(frame.value(QStringLiteral("status")).toInt(-1)))
            emit statusPushed(*status, frame.value(QStringLiteral("reason")).toString());
    } else if (event == Event::traffic) {
        if (const auto totals = trafficTotals(frame))
            emit trafficPushed(totals->first, totals->second);
    } else if (event == Event::log) {
        if (const QJsonValue line = frame.value(QStringLiteral("line")); line.isString())
            emit logLinePushed(line.toString());
    }
}

} // namespace zarvo
