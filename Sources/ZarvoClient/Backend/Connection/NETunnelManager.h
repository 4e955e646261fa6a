#pragma once

#include "ZarvoPlatform/TunnelProviderManager.h"
#include "ZarvoTunnelKit/TunnelConfiguration.h"
#include "ZarvoTunnelKit/TunnelCredentials.h"
#include "ZarvoTunnelKit/TunnelServiceProtocol.h"
#include "ZarvoTunnelKit/TunnelStatistics.h"

#include <QObject>

#include <chrono>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>

namespace zarvo {

// The application's only handle on the tunnel service: writes the saved configuration "Zarvo VPN",
// starts and stops the tunnel, asks it for its interface name, passes on what the service pushes (status,
// byte totals, log lines, its own end) and removes the configuration again. Everything goes over the one
// link of its TunnelProviderManager.
//
// The operations block their thread while they wait on the service (stops wait up to their time
// limit, each service call up to 5 s), so the connection runtime calls them from its own queue. The
// signals come on the link's thread; currentStatus() may be read on any.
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
    // The service's copy of the tunnel log (its newest part); none when it cannot be asked.
    std::optional<QByteArray> tunnelLog();
    // What the service's openvpn offers; none when the service cannot be asked or is older than the question.
    std::optional<TunnelServiceProtocol::OpenVPNOffer> openvpnOffer();
    void uninstall();
    // Loads the configuration and its status, which opens the link and its pushes.
    void primeStatusUpdates();

    // The status of the cached configuration as last known, invalid when none is cached; asks no one.
    NEVPNStatus currentStatus() const;
    // The service's status of our configuration, asked now (invalid when none is saved; the last known one when
    // the service cannot be asked).
    NEVPNStatus loadStatus();

    // The one connection to the service that every call and push takes.
    const TunnelServiceLink& link() const { return m_provider.link(); }
    // Ends the link, waiting for a push on its way to this manager's receivers (TunnelServiceLink::close).
    void closeLink() { m_provider.link().close(); }
    // A handle on the service sharing this manager's link.
    const TunnelProviderManager& provider() const { return m_provider; }

    // The strict readings of the provider message replies.
    static std::optional<TunnelStatistics> decodeStatistics(const QByteArray& reply);
    static std::optional<QString> decodeInterfaceName(const QByteArray& reply);

    // How long a start waits after a stop: openvpn and the network need the moment to let the old tunnel go. The stop
    // itself returns (and is reported) at once.
    void setSettlePause(std::chrono::milliseconds settle) { m_settlePause = settle; }

signals:
    // `reason` says why a tunnel that was up is reasserting, or why it ended when nobody stopped it; empty otherwise.
    void statusChanged(NEVPNStatus status, const QString& reason);
    // openvpn's byte totals since the tunnel began, as they change.
    void trafficCounted(quint64 bytesIn, quint64 bytesOut);
    // One line of the running tunnel's log, time stamp first.
    void logLine(const QString& line);
    // The service ended the link (restarted, stopped or refusing): the tunnel it ran is gone with it.
    void serviceLost(const QString& reason);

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
    // Waits for the pushed status to say stopped.
    bool waitUntilStopped(std::chrono::milliseconds timeout);
    // After a stop, the next start waits out the settle pause on its own thread.
    void holdNextStart();
    void waitForNextStart();
    void cache(std::optional<Manager> manager);
    void setStatus(NEVPNStatus status, const QString& reason = {});
    std::optional<QByteArray> providerMessage(const QByteArray& message);

    TunnelProviderManager m_provider;
    mutable std::mutex m_lock; // guards m_manager and m_nextStartAt
    std::condition_variable m_statusChanged;
    std::optional<Manager> m_manager;
    std::chrono::milliseconds m_settlePause = std::chrono::milliseconds(1500);
    std::chrono::steady_clock::time_point m_nextStartAt;
};

} // namespace zarvo
