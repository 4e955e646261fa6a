#pragma once

#include "ZarvoTunnel/Core/OpenVPNManagementEngine.h"
#include "ZarvoTunnel/Core/TunnelLogFile.h"
#include "ZarvoTunnelKit/TunnelEngine.h"
#include "ZarvoTunnelKit/TunnelServiceProtocol.h"

#include <QObject>

#include <optional>
#include <sys/types.h>

namespace zarvo {

// One tunnel of one user: runs the engine, writes the tunnel log and follows the tunnel with the
// platform's status numbers: connecting after start, connected, reasserting while a tunnel that was up
// reconnects (openvpn restarts by itself, or restart() asked it to), disconnecting after stop, and
// disconnected once openvpn has gone (then finished() fires). reason() says why the tunnel is reasserting,
// or why it ended when no stop() asked for the end; empty otherwise. A tunnel that ends by itself before it was
// ever up writes that reason into the log too, as openvpn's words of a failed start.
class TunnelSession final : public QObject, private TunnelEngineDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TunnelSession)

public:
    TunnelSession(uid_t owner, TunnelLogFile log, const QString& runtimeDirectory, QObject* parent = nullptr);
    ~TunnelSession() override;

    std::expected<void, TunnelEngineError> start(
        const QString& profile, const QString& username, const QString& password);
    // Writes why the tunnel could not start into the tunnel log, so the user's log shows it.
    void refuse(const TunnelEngineError& error);
    void stop();
    // The way out of the machine changed: a tunnel that is down and waiting reconnects at once instead of after
    // openvpn's backoff; an up one checks that its server still answers.
    void networkChanged(const QString& reason);
    // There is no way out of the machine any more: an up tunnel checks that its server still answers.
    void networkLost();

    uid_t owner() const { return m_owner; }
    NEVPNStatus status() const { return m_status; }
    const QString& reason() const { return m_reason; }
    TunnelStatistics statistics() const { return m_engine.statistics(); }
    QString interfaceName() const { return m_engine.interfaceName(); }

    void setOpenVPNProgram(const QString& program) { m_engine.setOpenVPNProgram(program); }
    void setOpenSSLModules(const QString& folder) { m_engine.setOpenSSLModules(folder); }
    void setLivenessWindow(std::chrono::milliseconds window) { m_engine.setLivenessWindow(window); }

signals:
    void statusChanged(uid_t owner, NEVPNStatus status);
    // Each line as it went into the tunnel log, time stamp first.
    void logLine(uid_t owner, const QString& line);
    // openvpn's byte totals since the tunnel began, when they changed.
    void trafficCounted(uid_t owner, quint64 bytesIn, quint64 bytesOut);
    void finished();

private:
    int establishTunnelWith(TunnelEngine& engine, const TunnelSettings& settings) override;
    void didEmit(TunnelEngine& engine, const TunnelEvent& event) override;
    void didLog(TunnelEngine& engine, const QString& line) override;

    void writeEvent(const TunnelEvent& event);
    void writeLine(const QString& line);
    void setStatus(NEVPNStatus status, const QString& reason = {});

    uid_t m_owner;
    TunnelLogFile m_log;
    OpenVPNManagementEngine m_engine;
    NEVPNStatus m_status = NEVPNStatus::disconnected;
    QString m_reason;
    bool m_wasUp = false; // connected at least once
    bool m_failureSaid = false; // the log already says why the connect failed (its authentication)
};

} // namespace zarvo
