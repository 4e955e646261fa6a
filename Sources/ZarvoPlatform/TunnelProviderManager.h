#pragma once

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

class QLocalSocket;

namespace zarvo {
class FrameReader;
}

namespace zarvo {

// The client's handle on the tunnel service ZarvoTunnel, in place of the platform's tunnel provider
// manager: the calling user's saved configuration (load, save, remove), start with options, stop,
// status and provider messages. Every call opens its own connection and blocks its thread until the
// reply or the time limit; failures are the service's or the connection's text.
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

    std::expected<Loaded, QString> load() const;
    std::expected<void, QString> save(const SavedConfiguration& configuration) const;
    std::expected<void, QString> remove() const;
    // The service accepted the start; progress follows as status changes.
    std::expected<void, QString> startTunnel(const QVariantMap& options) const;
    std::expected<void, QString> stopTunnel() const;
    std::expected<NEVPNStatus, QString> status() const;
    // The reply bytes of a provider message; only a connected tunnel answers.
    std::expected<QByteArray, QString> sendProviderMessage(const QByteArray& message) const;

    QString socketPath() const { return m_socketPath; }

private:
    std::expected<QJsonObject, QString> call(QLatin1StringView method, QJsonObject arguments = {}) const;

    QString m_socketPath;
    std::chrono::milliseconds m_timeLimit;
};

// Status changes of the user's tunnel as the service pushes them; lives on the thread that made it.
// Reconnects after the service restarts, every reconnectInterval.
class TunnelStatusSubscription final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TunnelStatusSubscription)

public:
    explicit TunnelStatusSubscription(
        QString socketPath = TunnelProviderManager::defaultSocketPath(), QObject* parent = nullptr);
    ~TunnelStatusSubscription() override;

    void start();
    void setReconnectInterval(std::chrono::milliseconds interval) { m_reconnectInterval = interval; }

signals:
    // Also once after each (re)connection, with the status at that moment.
    void statusChanged(NEVPNStatus status);

private:
    void connectToService();
    void scheduleReconnect();
    void readFrames();

    QString m_socketPath;
    QLocalSocket* m_socket = nullptr;
    std::unique_ptr<FrameReader> m_reader;
    bool m_reconnectScheduled = false;
    std::chrono::milliseconds m_reconnectInterval = std::chrono::seconds(2);
};

} // namespace zarvo
