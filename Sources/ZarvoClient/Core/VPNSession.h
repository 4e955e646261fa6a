#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace zarvo {

// Where the current tunnel stands, as the connection runtime keeps it. Reconnecting is a session that was up and is
// being re-established: it still counts as connected for the features riding on the tunnel. The views never read
// it: the runtime announces each change as a VPNRuntimeStatus, which ConnectionViewModel maps onto ConnectionState.
enum class VPNPhase {
    idle,
    connecting,
    connected,
    reconnecting,
};

// Facts of the current VPN session, as one value.
struct VPNSession
{
    // The interface named until the tunnel's own is known: openvpn's first tun device.
    static inline const QString fallbackInterfaceName = QStringLiteral("tun0");
    // How many of the log's newest lines the session carries.
    static constexpr qsizetype logTailLimit = 200;

    VPNPhase phase = VPNPhase::idle;
    QString interfaceName = fallbackInterfaceName;
    QString logPath;
    // The log's newest lines, oldest first: what the file held when the log was taken up, then each line added.
    QStringList logTail;
    QString profileName;
    QString commonName;
    qint64 bytesSent = 0;
    qint64 bytesReceived = 0;
    std::optional<QDateTime> connectedSince; // the tunnel log's time of the session's completion

    bool isConnected() const;
    bool isConnecting() const;
    // An attempt started (or a lost tunnel is being re-established) or ended, whatever its outcome.
    void setAttempting(bool attempting);
    // The tunnel was seen up or down.
    void setTunnelUp(bool up);
    // A finished or forced disconnect: the profile's names and log stay for the last words.
    void end();
    // The log gained a line; the oldest goes past logTailLimit.
    void appendLogLine(const QString& line);

    bool operator==(const VPNSession&) const = default;
};

// The session's time at `now` since `start` as HH:MM:SS (hours may take more digits); "00:00:00" without a start or
// for one ahead.
QString sessionTime(const std::optional<QDateTime>& start, const QDateTime& now);
// From `now` until sessionTime() shows the next second: the shown time turns with the session's own seconds.
std::chrono::milliseconds untilSessionTimeTurns(const QDateTime& start, const QDateTime& now);

// How the runtime's session reaches a reader it was handed to: a copy of the session now, from any thread.
using VPNSessionReader = std::function<VPNSession()>;

// The one session of the connection runtime, which owns it and alone changes it. Every access is one hold
// of the lock; a change that alters the value is published as a vpnSession event while the lock is held, so
// the events follow the order of the changes.
class PublishedVPNSession final
{
public:
    PublishedVPNSession() = default;
    PublishedVPNSession(const PublishedVPNSession&) = delete;
    PublishedVPNSession& operator=(const PublishedVPNSession&) = delete;

    VPNSession current() const;
    void update(const std::function<void(VPNSession&)>& change);

private:
    mutable std::mutex m_lock;
    VPNSession m_session;
};

} // namespace zarvo
