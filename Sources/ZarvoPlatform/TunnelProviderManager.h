#pragma once

#include "ZarvoPlatform/TunnelServiceError.h"
#include "ZarvoPlatform/TunnelServiceLink.h"
#include "ZarvoTunnelKit/TunnelServiceProtocol.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>

namespace zarvo {

// The client's handle on the tunnel service ZarvoTunnel, in place of the platform's tunnel provider
// manager: the calling user's saved configuration (load, save, remove), start with options, stop,
// status and provider messages. Every call goes over the one TunnelServiceLink the manager and its copies
// share (which also brings the service's pushes) and blocks the calling thread until the reply or the time
// limit; failures say whether the service or the connection failed, with the service's text.
class TunnelProviderManager final
{
public:
    using SavedConfiguration = TunnelServiceProtocol::SavedConfiguration;

    struct Loaded
    {
        std::optional<SavedConfiguration> configuration; // nothing when none is saved
        NEVPNStatus status = NEVPNStatus::invalid;
    };

    // The installed service's socket, or the one named by ZARVO_TUNNEL_SOCKET.
    static QString defaultSocketPath();

    explicit TunnelProviderManager(
        QString socketPath = defaultSocketPath(), std::chrono::milliseconds timeLimit = std::chrono::seconds(5));

    std::expected<Loaded, TunnelServiceError> load() const;
    std::expected<void, TunnelServiceError> save(const SavedConfiguration& configuration) const;
    std::expected<void, TunnelServiceError> remove() const;
    // The service accepted the start; progress follows as status changes.
    std::expected<void, TunnelServiceError> startTunnel(const QVariantMap& options) const;
    std::expected<void, TunnelServiceError> stopTunnel() const;
    std::expected<NEVPNStatus, TunnelServiceError> status() const;
    // The newest part of the caller's tunnel log, which the service keeps.
    std::expected<QByteArray, TunnelServiceError> readLog() const;
    // What the service's openvpn offers; a service older than this refuses with unknown_method.
    std::expected<TunnelServiceProtocol::OpenVPNOffer, TunnelServiceError> openvpnOffer() const;
    // The reply bytes of a provider message; only a connected tunnel answers.
    std::expected<QByteArray, TunnelServiceError> sendProviderMessage(const QByteArray& message) const;

    QString socketPath() const { return m_link->socketPath(); }
    TunnelServiceLink& link() const { return *m_link; }

private:
    std::shared_ptr<TunnelServiceLink> m_link;
};

} // namespace zarvo
