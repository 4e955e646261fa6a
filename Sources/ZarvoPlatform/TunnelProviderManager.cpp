#include "ZarvoPlatform/TunnelProviderManager.h"

namespace zarvo {

QString TunnelProviderManager::defaultSocketPath()
{
    const QString configured = qEnvironmentVariable("ZARVO_TUNNEL_SOCKET");
    return configured.isEmpty() ? QLatin1String(TunnelServiceProtocol::defaultSocketPath) : configured;
}

TunnelProviderManager::TunnelProviderManager(QString socketPath, std::chrono::milliseconds timeLimit)
    : m_link(std::make_shared<TunnelServiceLink>(std::move(socketPath), timeLimit))
{
}

std::expected<TunnelProviderManager::Loaded, TunnelServiceError> TunnelProviderManager::load() const
{
    const auto reply = m_link->call(TunnelServiceProtocol::Method::load);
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
    const auto reply = m_link->call(
        TunnelServiceProtocol::Method::save, { { QStringLiteral("configuration"), configuration.toJson() } });
    if (!reply)
        return std::unexpected(reply.error());
    return {};
}

std::expected<void, TunnelServiceError> TunnelProviderManager::remove() const
{
    const auto reply = m_link->call(TunnelServiceProtocol::Method::remove);
    if (!reply)
        return std::unexpected(reply.error());
    return {};
}

std::expected<void, TunnelServiceError> TunnelProviderManager::startTunnel(const QVariantMap& options) const
{
    const auto reply = m_link->call(
        TunnelServiceProtocol::Method::start, { { QStringLiteral("options"), QJsonObject::fromVariantMap(options) } });
    if (!reply)
        return std::unexpected(reply.error());
    return {};
}

std::expected<void, TunnelServiceError> TunnelProviderManager::stopTunnel() const
{
    const auto reply = m_link->call(TunnelServiceProtocol::Method::stop);
    if (!reply)
        return std::unexpected(reply.error());
    return {};
}

std::expected<NEVPNStatus, TunnelServiceError> TunnelProviderManager::status() const
{
    const auto reply = m_link->call(TunnelServiceProtocol::Method::status);
    if (!reply)
        return std::unexpected(reply.error());
    const auto status = statusFromNumber(reply->value(QStringLiteral("status")).toInt(-1));
    if (!status)
        return std::unexpected(TunnelServiceError { TunnelServiceError::Code::unknownStatus, {} });
    return *status;
}

std::expected<QByteArray, TunnelServiceError> TunnelProviderManager::readLog() const
{
    const auto reply = m_link->call(TunnelServiceProtocol::Method::readLog);
    if (!reply)
        return std::unexpected(reply.error());
    return reply->value(QStringLiteral("log")).toString().toUtf8();
}

std::expected<TunnelServiceProtocol::OpenVPNOffer, TunnelServiceError> TunnelProviderManager::openvpnOffer() const
{
    const auto reply = m_link->call(TunnelServiceProtocol::Method::capability);
    if (!reply)
        return std::unexpected(reply.error());
    const auto offer = TunnelServiceProtocol::OpenVPNOffer::fromJson(*reply);
    if (!offer)
        return std::unexpected(TunnelServiceError { TunnelServiceError::Code::brokenReply, {} });
    return *offer;
}

std::expected<QByteArray, TunnelServiceError> TunnelProviderManager::sendProviderMessage(
    const QByteArray& message) const
{
    const auto reply = m_link->call(TunnelServiceProtocol::Method::message,
        { { QStringLiteral("message"), QString::fromLatin1(message.toBase64()) } });
    if (!reply)
        return std::unexpected(reply.error());
    return QByteArray::fromBase64(reply->value(QStringLiteral("reply")).toString().toLatin1());
}

} // namespace zarvo
