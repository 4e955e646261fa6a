#pragma once

#include "ZarvoFoundation/OwnedProcess.h"
#include "ZarvoTunnel/Core/OpenSSLProviderModule.h"
#include "ZarvoTunnel/Core/OpenVPNLogInterpreter.h"
#include "ZarvoTunnel/Core/OpenVPNManagementMessage.h"
#include "ZarvoTunnel/Core/TunnelLivenessCheck.h"
#include "ZarvoTunnelKit/TunnelEngine.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QTemporaryDir;

namespace zarvo {

// The tunnel engine on Debian's openvpn 2.6: runs openvpn on the filtered profile in a root-only
// folder, drives it through its management interface on a private Unix socket (openvpn connects to
// us, so no one else can reach the socket first), hands the credentials over there and turns states
// and log lines into tunnel events. Lives on the thread that created it; the delegate is called there.
//
// A session ends with one DISCONNECTED event, sent once openvpn has exited (its tun device is then
// gone); it is fatal unless disconnect() asked for the end.
//
// Nothing openvpn did not authenticate ends an up tunnel: a socket error (an ICMP error anyone can forge) or a change
// of the network only starts a TunnelLivenessCheck, and only a server found gone restarts openvpn.
class OpenVPNManagementEngine final : public QObject, public TunnelEngine
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OpenVPNManagementEngine)

public:
    // `runtimeDirectory` holds one private folder per session for the profile copy and the socket.
    explicit OpenVPNManagementEngine(QString runtimeDirectory, QObject* parent = nullptr);
    ~OpenVPNManagementEngine() override;

    std::expected<void, TunnelEngineError> connect(
        const QString& profile, const QString& username, const QString& password) override;
    // Asks openvpn to stop and returns; the DISCONNECTED event follows, at most stopGrace later.
    void disconnect() override;
    // Asks a running openvpn to restart its connection now (its SIGUSR1, with the tun device kept), as after a
    // change of the network under it. The RECONNECTING event, with `reason`, comes first, so that whoever follows
    // the tunnel knows it is coming back before any line of the restart. Nothing while the session is starting or
    // stopping.
    void restart(const QString& reason);
    // Checks, after a change of this host's network, that the server of an up tunnel still answers, and restarts
    // openvpn with `reason` when it does not. Nothing while the tunnel is not up.
    void checkLiveness(const QString& reason);
    // Transport bytes from openvpn's byte counts; packets from the tun device's counters.
    TunnelStatistics statistics() const override;

    bool isRunning() const;
    // The tun device openvpn opened; empty until it has.
    QString interfaceName() const { return m_interfaceName; }

    // Called with the server end each time openvpn opens its transport.
    void setTransportObserver(std::function<void(const OpenVPNLogInterpreter::Transport&)> observer)
    {
        m_transportObserver = std::move(observer);
    }

    // Called with the group of each TLS key exchange, from openvpn's control-channel line.
    void setKeyExchangeObserver(std::function<void(const QString& group)> observer)
    {
        m_keyExchangeObserver = std::move(observer);
    }

    // Called with openvpn's byte totals of the session each time they change (openvpn reports every second).
    void setByteCountObserver(std::function<void(quint64 bytesIn, quint64 bytesOut)> observer)
    {
        m_byteCountObserver = std::move(observer);
    }

    void setOpenVPNProgram(QString program) { m_program = std::move(program); }
    // The folder of the product's OpenSSL provider; openvpn loads it beside the default provider when
    // it is root's own, and runs classical key exchange without it.
    void setOpenSSLModules(QString folder) { m_openSSLModules = std::move(folder); }
    void setStopGrace(std::chrono::milliseconds grace) { m_stopGrace = grace; }
    // How long a liveness check waits for authenticated traffic, for a server that answers its probes.
    void setLivenessWindow(std::chrono::milliseconds window) { m_liveness.setWindow(window); }

private:
    // Where the session is. Each start, restart, reconnect and end passes through setPhase().
    enum class Phase {
        idle, // no openvpn
        connecting, // the session's first connect: the tunnel has not been up yet
        up, // CONNECTED since openvpn's last (re)start
        restartAsked, // restart() has announced its RECONNECTING and sent SIGUSR1; its hold is released at once
        reconnecting, // openvpn restarts (on its own or after restartAsked) a tunnel that was up
        reopening, // openvpn could not reopen the device as its unprivileged user: it is started afresh on its exit
        ending, // openvpn has been told to stop after a failure: the end is fatal
        stopping, // disconnect() asked for the end: it is not fatal
    };
    void setPhase(Phase phase);
    // The tunnel has been up in this session, whatever openvpn is doing now.
    bool wasUp() const;
    bool isStopping() const { return m_phase == Phase::ending || m_phase == Phase::stopping; }

    // The provider module, checked and held open, when a folder is set and it passes.
    std::optional<OpenSSLProviderModule::TrustedModule> providerModule() const;
    void acceptManagement();
    void readManagement();
    void handle(const OpenVPNManagement::Message& message);
    void handleState(const OpenVPNManagement::StateMessage& state);
    void handleLog(const QString& text);
    void handlePassword(const OpenVPNManagement::PasswordMessage& password);
    void handleHold(const OpenVPNManagement::HoldMessage& hold);
    void processOutput(const QByteArray& line);
    void processFinished(OwnedProcess::Exit exit);
    void send(const QByteArray& command);
    void emitEvent(const TunnelEvent& event);
    void failSession(const QString& name, const QString& info);
    void clearSession();
    // Lets go of openvpn's management connection, its listening socket and the process.
    void dropProcess();
    // Starts openvpn on the staged profile, listening for its management connection first.
    bool launch();
    // A restart that has to reopen the tun device fails where only root may open it: a new openvpn, as root, can.
    void relaunch();
    void noteByteCounts(quint64 bytesIn, quint64 bytesOut);

    QString m_runtimeDirectory;
    QString m_program = QStringLiteral("/usr/sbin/openvpn");
    QString m_openSSLModules;
    QString m_offeredGroups; // the profile's tls-groups, to name a key exchange openvpn does not name
    std::chrono::milliseconds m_stopGrace = std::chrono::seconds(5);
    std::function<void(const OpenVPNLogInterpreter::Transport&)> m_transportObserver;
    std::function<void(const QString&)> m_keyExchangeObserver;
    std::function<void(quint64, quint64)> m_byteCountObserver;

    std::unique_ptr<QTemporaryDir> m_sessionDirectory;
    std::unique_ptr<OwnedProcess> m_process;
    std::uint64_t m_processNumber = 0; // which openvpn a queued line or end comes from
    QLocalServer* m_server = nullptr;
    QLocalSocket* m_socket = nullptr;
    QTimer m_stopTimer;
    QTimer m_managementTimer;
    QTimer m_holdTimer; // releases openvpn's hold once its restart pause is over
    TunnelLivenessCheck m_liveness;
    QByteArray m_managementBuffer;
    QStringList m_outputTail; // openvpn's last output lines, for errors before the management connection
    QStringList m_arguments; // openvpn's command line of this session
    std::optional<OpenSSLProviderModule::TrustedModule> m_module; // held while openvpn may be started again

    QByteArray m_quotedUsername; // as command arguments, checked by quoted()
    QByteArray m_quotedPassword;
    QString m_interfaceName;
    QString m_tunnelPeer; // the server's address inside the tunnel, where the liveness probes go
    QString m_exitReason;
    std::optional<std::chrono::seconds> m_serverPing; // the server's keep-alive interval, from its pushed options
    std::chrono::steady_clock::time_point m_lastReceived; // when openvpn's inbound byte count last rose
    bool m_sentSinceReceived = false; // its outbound count rose since then
    quint64 m_bytesIn = 0;
    quint64 m_bytesOut = 0;
    Phase m_phase = Phase::idle;
    // What openvpn waits for from us during a (re)start, when a signal would not restart it: in its hold it ignores
    // one (and holds again), and while it asks for the password one ends it ("could not read Auth
    // username/password/ok/string from management interface").
    enum class Awaiting {
        nothing,
        holdRelease, // from its RECONNECTING until we released its hold
        password, // from our first release, and from each AUTH, until it took the password
    };
    Awaiting m_awaiting = Awaiting::nothing;
    // What has been reported of the attempt under way, so that openvpn's repeats are not.
    bool m_authFailureReported = false;
    bool m_transportFailureReported = false; // for the restart under way; cleared by each new one and each CONNECTED
};

} // namespace zarvo
