#pragma once

#include "ZarvoRootService/PeerCredentials.h"
#include "ZarvoRootService/PerUserRate.h"
#include "ZarvoRootService/UserDataRoots.h"
#include "ZarvoTunnel/Core/TunnelConfigurationStore.h"
#include "ZarvoTunnel/Core/TunnelLivenessCheck.h"
#include "ZarvoTunnelKit/TunnelServiceProtocol.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>

namespace zarvo {

class TunnelSession;

// The service's operations, one JSON request to one JSON reply, for a caller the server has admitted.
// Each user has one saved configuration and one tunnel log (in the service's state folder); one tunnel runs at a
// time, and only its owner sees and controls it. Every path a request names must lie in the caller's data root.
class TunnelService final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TunnelService)

public:
    struct Paths
    {
        QString stateDirectory; // saved configurations and tunnel logs, root only
        QString runtimeDirectory; // one private folder per running tunnel
        QString openvpnProgram = QStringLiteral("/usr/sbin/openvpn");
        QString openSSLModules = {}; // the product's OpenSSL provider folder; empty: openvpn loads none
    };

    // A client saves when its user changes the configuration; one save more a second is refused (too_many_calls).
    static constexpr int maxSavesPerSecond = 4;

    TunnelService(UserDataRoots dataRoots, Paths paths, QObject* parent = nullptr);
    ~TunnelService() override;

    // The reply without its "id"; the server adds it.
    QJsonObject handle(const QJsonObject& request, const PeerIdentity& caller);

    // The reply to the caller's readLog; it reads only the paths the service was made with, and may run on any thread.
    QJsonObject readLog(const PeerIdentity& caller) const;
    NEVPNStatus statusFor(uid_t uid) const;
    // The way out of the machine changed: a running tunnel that is down and waiting reconnects at once, an up one
    // checks its server.
    void networkChanged(const QString& reason);
    // No way out of the machine is left: an up tunnel checks its server.
    void networkLost();
    // How long a running tunnel's liveness check waits for authenticated traffic; for tunnels started later.
    void setLivenessWindow(std::chrono::milliseconds window) { m_livenessWindow = window; }

signals:
    // `reason` as the session's (TunnelSession::reason()).
    void statusChanged(uid_t uid, NEVPNStatus status, const QString& reason = {});
    // The running tunnel's log lines and byte totals, for its owner's connections.
    void logLine(uid_t uid, const QString& line);
    void trafficCounted(uid_t uid, quint64 bytesIn, quint64 bytesOut);

private:
    QJsonObject load(const PeerIdentity& caller) const;
    QJsonObject save(const QJsonObject& request, const PeerIdentity& caller);
    QJsonObject remove(const PeerIdentity& caller);
    QJsonObject start(const QJsonObject& request, const PeerIdentity& caller);
    QJsonObject stop(const PeerIdentity& caller);
    QJsonObject message(const QJsonObject& request, const PeerIdentity& caller) const;
    QJsonObject statusReply(const PeerIdentity& caller) const;
    QJsonObject capability();

    bool ownsRunningTunnel(uid_t uid) const;
    std::optional<QString> confine(const QString& path, uid_t uid) const;

    UserDataRoots m_dataRoots;
    Paths m_paths;
    TunnelConfigurationStore m_store;
    QPointer<TunnelSession> m_session;
    std::chrono::milliseconds m_livenessWindow = TunnelLivenessCheck::defaultWindow;
    QHash<uid_t, QString>
        m_lastError; // why the user's last start failed or last session ended; cleared by the next start
    // What openvpn offers, asked once: neither the program nor the provider changes under a running service.
    std::optional<TunnelServiceProtocol::OpenVPNOffer> m_offer;
    // Each save writes a file on the thread that serves every user: a user's saves beyond these are refused.
    PerUserRate m_savesPerUser { maxSavesPerSecond };
};

} // namespace zarvo
