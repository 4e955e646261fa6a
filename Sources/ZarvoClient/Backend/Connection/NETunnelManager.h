#pragma once

#include "ZarvoPlatform/TunnelProviderManager.h"
#include "ZarvoTunnelKit/TunnelConfiguration.h"
#include "ZarvoTunnelKit/TunnelCredentials.h"
#include "ZarvoTunnelKit/TunnelServiceProtocol.h"
#include "ZarvoTunnelKit/TunnelStatistics.h"

#include <QObject>

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>

namespace zarvo {

// The application's only handle on the tunnel service: writes the saved configuration "Zarvo VPN",
// starts and stops the tunnel, asks it for statistics and its interface name, reports status changes
// and removes the configuration again.
//
// The operations block their thread while they wait on the service (stops wait up to their time
// limit, each service call up to 5 s), so the connection runtime calls them from its own queue;
// currentStatus() and the statusChanged signal belong to the thread that created the instance.
class NETunnelManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NETunnelManager)

public:
    static constexpr auto providerBundleIdentifier = "com.tessarivane.vpn.client.tunnel";
    static constexpr auto localizedDescription = "Zarvo VPN";

    struct TunnelError
    {
        enum class Code {
            loadFailed, // the service's own text, unchanged
            saveFailed,
            startFailed,
        };
        Code code;
        QString reason; // the text of the service's or the connection's failure (TunnelServiceError)

        QString description() const;
        bool operator==(const TunnelError&) const = default;
    };

    // The instance the composition root installed.
    static NETunnelManager& shared();
    explicit NETunnelManager(TunnelProviderManager provider, QObject* parent = nullptr);
    ~NETunnelManager() override;

    std::expected<void, TunnelError> start(
        const TunnelConfiguration& configuration, const TunnelCredentials& credentials, const QString& serverAddress);
    // True when no tunnel of the extension is left active.
    bool stopAndWait(std::chrono::milliseconds timeout);
    std::optional<TunnelStatistics> statistics();
    std::optional<QString> interfaceName();
    void uninstall();
    void primeStatusUpdates();
    // Starts the pushed status changes (statusChanged); call once, on the owning thread.
    void observeStatusChanges();

    // The status of the cached configuration as last known, invalid when none is cached; asks no one.
    NEVPNStatus currentStatus() const;
    // The service's status of our configuration, asked now (invalid when none is saved; the last known one when
    // the service cannot be asked). Any thread: it leaves the owner's cache alone.
    NEVPNStatus loadStatus() const;

    // The strict readings of the provider message replies.
    static std::optional<TunnelStatistics> decodeStatistics(const QByteArray& reply);
    static std::optional<QString> decodeInterfaceName(const QByteArray& reply);

    void setPauses(std::chrono::milliseconds settle, std::chrono::milliseconds poll)
    {
        m_settlePause = settle;
        m_pollInterval = poll;
    }

signals:
    void statusChanged(NEVPNStatus status);

private:
    struct Manager
    {
        TunnelServiceProtocol::SavedConfiguration configuration;
        bool saved = false;
        NEVPNStatus status = NEVPNStatus::invalid;
    };

    std::expected<Manager, TunnelServiceError> loadManager();
    std::expected<void, TunnelError> install(const TunnelConfiguration& configuration, const QString& serverAddress);
    std::expected<void, TunnelError> stopStale();
    bool waitUntilStopped(std::chrono::milliseconds timeout);
    NEVPNStatus refreshStatus();
    void cache(std::optional<Manager> manager);
    std::optional<QByteArray> providerMessage(const QByteArray& message);

    TunnelProviderManager m_provider;
    std::unique_ptr<TunnelStatusSubscription> m_subscription;
    mutable std::mutex m_lock; // guards m_manager
    std::optional<Manager> m_manager;
    std::chrono::milliseconds m_settlePause = std::chrono::milliseconds(1500);
    std::chrono::milliseconds m_pollInterval = std::chrono::milliseconds(100);
};

} // namespace zarvo
