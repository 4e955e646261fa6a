#include "ZarvoPlatform/TunnelProviderManager.h"

#include "ZarvoFoundation/FrameCodec.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QTimer>

namespace zarvo {

namespace {

constexpr qsizetype maxReplyBytes = 1024 * 1024;

QString replyError(const QJsonObject& reply)
{
    const QString error = reply.value(QStringLiteral("error")).toString();
    return error.isEmpty() ? QStringLiteral("the tunnel service refused the request") : error;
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

std::expected<QJsonObject, QString> TunnelProviderManager::call(QLatin1StringView method, QJsonObject arguments) const
{
    QDeadlineTimer deadline(m_timeLimit);
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return std::unexpected(QStringLiteral("the tunnel service is not reachable: ") + socket.errorString());
    arguments.insert(QStringLiteral("id"), 1);
    arguments.insert(QStringLiteral("method"), QString(method));
    const auto frame = encodeFrame(arguments);
    if (!frame)
        return std::unexpected(description(frame.error()));
    socket.write(*frame);
    FrameReader reader(maxReplyBytes);
    while (true) {
        const auto next = reader.next();
        if (!next)
            return std::unexpected(QStringLiteral("the tunnel service sent a broken reply"));
        if (*next) {
            const QJsonObject& reply = **next;
            if (!reply.value(QStringLiteral("ok")).toBool())
                return std::unexpected(replyError(reply));
            return reply;
        }
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime()))) {
            if (socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() == 0)
                return std::unexpected(QStringLiteral("the tunnel service closed the connection"));
            if (deadline.hasExpired())
                return std::unexpected(QStringLiteral("the tunnel service did not answer in time"));
        }
        reader.append(socket.readAll());
    }
}

std::expected<TunnelProviderManager::Loaded, QString> TunnelProviderManager::load() const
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
            return std::unexpected(QStringLiteral("the saved configuration is unreadable"));
    }
    return loaded;
}

std::expected<void, QString> TunnelProviderManager::save(const SavedConfiguration& configuration) const
{
    const auto reply
        = call(TunnelServiceProtocol::Method::save, { { QStringLiteral("configuration"), configuration.toJson() } });
    if (!reply)
        return std::unexpected(reply.error());
    return {};
}

std::expected<void, QString> TunnelProviderManager::remove() const
{
    const auto reply = call(TunnelServiceProtocol::Method::remove);
    if (!reply)
        return std::unexpected(reply.error());
    return {};
}

std::expected<void, QString> TunnelProviderManager::startTunnel(const QVariantMap& options) const
{
    const auto reply = call(
        TunnelServiceProtocol::Method::start, { { QStringLiteral("options"), QJsonObject::fromVariantMap(options) } });
    if (!reply)
        return std::unexpected(reply.error());
    return {};
}

std::expected<void, QString> TunnelProviderManager::stopTunnel() const
{
    const auto reply = call(TunnelServiceProtocol::Method::stop);
    if (!reply)
        return std::unexpected(reply.error());
    return {};
}

std::expected<NEVPNStatus, QString> TunnelProviderManager::status() const
{
    const auto reply = call(TunnelServiceProtocol::Method::status);
    if (!reply)
        return std::unexpected(reply.error());
    const auto status = statusFromNumber(reply->value(QStringLiteral("status")).toInt(-1));
    if (!status)
        return std::unexpected(QStringLiteral("the tunnel service sent an unknown status"));
    return *status;
}

std::expected<QByteArray, QString> TunnelProviderManager::sendProviderMessage(const QByteArray& message) const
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
    if (!m_socket)
        connectToService();
}

void TunnelStatusSubscription::connectToService()
{
    m_reconnectScheduled = false;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->deleteLater();
    }
    m_reader = std::make_unique<FrameReader>(maxReplyBytes);
    m_socket = new QLocalSocket(this);
    connect(m_socket, &QLocalSocket::connected, this, [this] {
        const QJsonObject request { { QStringLiteral("id"), 1 },
            { QStringLiteral("method"), QString(TunnelServiceProtocol::Method::subscribe) } };
        if (const auto frame = encodeFrame(request))
            m_socket->write(*frame);
    });
    connect(m_socket, &QLocalSocket::readyRead, this, &TunnelStatusSubscription::readFrames);
    connect(m_socket, &QLocalSocket::disconnected, this, &TunnelStatusSubscription::scheduleReconnect);
    connect(m_socket, &QLocalSocket::errorOccurred, this, &TunnelStatusSubscription::scheduleReconnect);
    m_socket->connectToServer(m_socketPath);
}

void TunnelStatusSubscription::scheduleReconnect()
{
    if (m_reconnectScheduled)
        return;
    m_reconnectScheduled = true;
    QTimer::singleShot(m_reconnectInterval, this, &TunnelStatusSubscription::connectToService);
}

void TunnelStatusSubscription::readFrames()
{
    m_reader->append(m_socket->readAll());
    while (true) {
        const auto next = m_reader->next();
        if (!next) {
            m_socket->abort();
            return;
        }
        if (!*next)
            return;
        const QJsonObject& frame = **next;
        const auto status = statusFromNumber(frame.value(QStringLiteral("status")).toInt(-1));
        if (status && frame.value(QStringLiteral("ok")).toBool(true))
            emit statusChanged(*status);
    }
}

} // namespace zarvo
