#pragma once

#include "ZarvoFoundation/GenerationGate.h"
#include "ZarvoPlatform/TunnelServiceError.h"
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

class QFileSystemWatcher;

namespace zarvo {

class FrameChannel;

// The client's handle on the tunnel service ZarvoTunnel, in place of the platform's tunnel provider
// manager: the calling user's saved configuration (load, save, remove), start with options, stop,
// status and provider messages. Every call opens its own connection (a FrameChannel, read on its own
// thread) and blocks the calling thread until the reply or the time limit; failures say whether the
// service or the connection failed, with the service's text.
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
    // The reply bytes of a provider message; only a connected tunnel answers.
    std::expected<QByteArray, TunnelServiceError> sendProviderMessage(const QByteArray& message) const;

    QString socketPath() const { return m_socketPath; }

private:
    std::expected<QJsonObject, TunnelServiceError> call(QLatin1StringView method, QJsonObject arguments = {}) const;

    QString m_socketPath;
    std::chrono::milliseconds m_timeLimit;
};

// Status changes of the user's tunnel as the service pushes them; lives on the thread that made it (which
// runs an event loop), and reads them through a FrameChannel on a thread of its own. Reconnects after the
// service restarts (or closes the connection, or leaves the subscription unanswered): as soon as the socket
// appears while there is none, else every reconnectInterval.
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
    // Watches the socket's folder while the socket is missing; false when the folder cannot be watched.
    bool waitForSocket();
    void readStatus(const QJsonObject& frame);

    QString m_socketPath;
    std::unique_ptr<FrameChannel> m_channel;
    QFileSystemWatcher* m_socketWatch = nullptr;
    // One generation per connection: what an older connection still delivers is dropped.
    GenerationGate m_generation;
    bool m_reconnectScheduled = false;
    std::chrono::milliseconds m_reconnectInterval = std::chrono::seconds(2);
};

} // namespace zarvo
