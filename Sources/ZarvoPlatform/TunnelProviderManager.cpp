#include "ZarvoPlatform/TunnelProviderManager.h"

#include "ZarvoFoundation/FrameChannel.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

#include <algorithm>

namespace zarvo {

namespace {

using namespace std::chrono_literals;

constexpr qsizetype maxReplyBytes = 1024 * 1024;
// How long the subscription waits for the service to confirm it before it connects anew.
constexpr auto subscribeTimeLimit = 5s;

std::chrono::milliseconds remaining(const QDeadlineTimer& deadline)
{
    return std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime()));
}

// `connecting`: the failure came before the connection was up.
TunnelServiceError serviceError(const ChannelError& error, bool connecting)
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

} // namespace

QString TunnelProviderManager::defaultSocketPath()
{
    const QString configured = qEnvironmentVariable("ZARVO_TUNNEL_SOCKET");
    return configured.isEmpty() ? QLatin1String(TunnelServiceProtocol::defaultSocketPath) : configured;
}

TunnelProviderManager::TunnelProviderManager(QString socketPath, std::chrono::milliseconds timeLimit)
    : m_socketPath(std::move(socketPath))
    , m_timeLimit(timeLimit)
{
}

std::expected<QJsonObject, TunnelServiceError> TunnelProviderManager::call(
    QLatin1StringView method, QJsonObject arguments) const
{
    const QDeadlineTimer deadline(m_timeLimit);
    FrameChannel channel(QStringLiteral("TunnelProvider"), maxReplyBytes);
    channel.connectToServer(m_socketPath);
    if (const auto connected = channel.waitForConnected(remaining(deadline)); !connected)
        return std::unexpected(serviceError(connected.error(), true));
    // The channel numbers the request: {"id": 1, "method": ...}, as the only request of its connection.
    arguments.insert(QStringLiteral("method"), QString(method));
    const auto reply = channel.call(std::move(arguments), remaining(deadline));
    if (!reply)
        return std::unexpected(serviceError(reply.error(), false));
    if (!reply->value(QStringLiteral("ok")).toBool())
        return std::unexpected(
            TunnelServiceError { TunnelServiceError::Code::refused, reply->value(QStringLiteral("error")).toString() });
    return *reply;
}

std::expected<TunnelProviderManager::Loaded, TunnelServiceError> TunnelProviderManager::load() const
{
    const auto reply = call(TunnelServiceProtocol::Method::load);
    if (!reply)
        return std::unexpected(reply.error());
    Loaded loaded;
    loaded.status = statusFromNumber(reply->value(QStringLiteral("status")).toInt()).value_or(NEVPNStatus::invalid);
    const QJsonValue configuration = reply->value(QStringLiteral("configuration"));
    if (configuration.isObject()) {
        loaded.configuration = SavedConfiguration::fromJson(configuration.toObject());
        if (!loaded.configuration)
            return std::unexpected(TunnelServiceError { TunnelServiceError::Code::unreadableConfiguration, {} });
    }
    return loaded;
}

std::expected<void, TunnelServiceError> TunnelProviderManager::save(const SavedConfiguration& configuration) const
{
    const auto reply
        = call(TunnelServiceProtocol::Method::save, { { QStringLiteral("configuration"), configuration.toJson() } });
    if (!reply)
        return std::unexpected(reply.error());
    return {};
}

std::expected<void, TunnelServiceError> TunnelProviderManager::remove() const
{
    const auto reply = call(TunnelServiceProtocol::Method::remove);
    if (!reply)
        return std::unexpected(reply.error());
    return {};
}

std::expected<void, TunnelServiceError> TunnelProviderManager::startTunnel(const QVariantMap& options) const
{
    const auto reply = call(
        TunnelServiceProtocol::Method::start, { { QStringLiteral("options"), QJsonObject::fromVariantMap(options) } });
    if (!reply)
        return std::unexpected(reply.error());
    return {};
}

std::expected<void, TunnelServiceError> TunnelProviderManager::stopTunnel() const
{
    const auto reply = call(TunnelServiceProtocol::Method::stop);
    if (!reply)
        return std::unexpected(reply.error());
    return {};
}

std::expected<NEVPNStatus, TunnelServiceError> TunnelProviderManager::status() const
{
    const auto reply = call(TunnelServiceProtocol::Method::status);
    if (!reply)
        return std::unexpected(reply.error());
    const auto status = statusFromNumber(reply->value(QStringLiteral("status")).toInt(-1));
    if (!status)
        return std::unexpected(TunnelServiceError { TunnelServiceError::Code::unknownStatus, {} });
    return *status;
}

std::expected<QByteArray, TunnelServiceError> TunnelProviderManager::sendProviderMessage(
    const QByteArray& message) const
{
    const auto reply = call(TunnelServiceProtocol::Method::message,
        { { QStringLiteral("message"), QString::fromLatin1(message.toBase64()) } });
    if (!reply)
        return std::unexpected(reply.error());
    return QByteArray::fromBase64(reply->value(QStringLiteral("reply")).toString().toLatin1());
}

TunnelStatusSubscription::TunnelStatusSubscription(QString socketPath, QObject* parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
{
}

TunnelStatusSubscription::~TunnelStatusSubscription() = default;

void TunnelStatusSubscription::start()
{
    if (m_channel || m_reconnectScheduled)
        return;
    // No service listening yet: nothing to connect to, and no channel (nor its thread) until it comes.
    if (!QFileInfo::exists(m_socketPath) && waitForSocket())
        return;
    connectToService();
}

void TunnelStatusSubscription::connectToService()
{
    m_reconnectScheduled = false;
    const std::uint64_t generation = m_generation.advance();
    m_channel.reset();
    m_channel = std::make_unique<FrameChannel>(QStringLiteral("TunnelStatus"), maxReplyBytes);
    connect(m_channel.get(), &FrameChannel::frameReceived, this, [this, generation](const QJsonObject& frame) {
        if (m_generation.isCurrent(generation))
            readStatus(frame);
    });
    connect(m_channel.get(), &FrameChannel::closed, this, [this, generation] {
        if (m_generation.isCurrent(generation))
            scheduleReconnect();
    });
    m_channel->connectToServer(m_socketPath);
    // {"id": 1, "method": "subscribe"}; the reply carries the status of the moment.
    m_channel->request({ { QStringLiteral("method"), QString(TunnelServiceProtocol::Method::subscribe) } },
        subscribeTimeLimit, [this, generation](const FrameChannel::Reply& reply) {
            if (!m_generation.isCurrent(generation))
                return;
            if (reply)
                readStatus(*reply);
            else
                m_channel->close(reply.error()); // ends in a reconnection, unless it is closed already
        });
}

void TunnelStatusSubscription::scheduleReconnect()
{
    if (m_reconnectScheduled)
        return;
    // A service that is gone wakes the subscription when its socket comes back rather than being asked for
    // every interval; one that left its socket behind (or is starting) is asked again.
    if (!QFileInfo::exists(m_socketPath) && waitForSocket())
        return;
    m_reconnectScheduled = true;
    QTimer::singleShot(m_reconnectInterval, this, &TunnelStatusSubscription::connectToService);
}

bool TunnelStatusSubscription::waitForSocket()
{
    const QString folder = QFileInfo(m_socketPath).absolutePath();
    if (!m_socketWatch) {
        m_socketWatch = new QFileSystemWatcher(this);
        connect(m_socketWatch, &QFileSystemWatcher::directoryChanged, this, [this] {
            if (!QFileInfo::exists(m_socketPath))
                return;
            m_socketWatch->removePaths(m_socketWatch->directories());
            connectToService();
        });
    }
    if (!m_socketWatch->directories().contains(folder) && !m_socketWatch->addPath(folder))
        return false;
    // The socket may have come between the look and the watch.
    if (QFileInfo::exists(m_socketPath)) {
        m_socketWatch->removePaths(m_socketWatch->directories());
        return false;
    }
    m_reconnectScheduled = true;
    // The closed channel goes with its thread; later, as this may run inside its signal.
    if (m_channel)
        m_channel.release()->deleteLater();
    return true;
}

void TunnelStatusSubscription::readStatus(const QJsonObject& frame)
{
    const auto status = statusFromNumber(frame.value(QStringLiteral("status")).toInt(-1));
    if (status && frame.value(QStringLiteral("ok")).toBool(true))
        emit statusChanged(*status);
}

} // namespace zarvo
