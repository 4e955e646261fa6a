#pragma once

#include "ZarvoClient/Backend/Connection/ConnectionHooks.h"
#include "ZarvoClient/Backend/Connection/LogClassification.h"
#include "ZarvoClient/Backend/Connection/TunnelLogBuffer.h"
#include "ZarvoClient/Backend/Connection/VPNClassifier.h"
#include "ZarvoClient/Core/ConnectError.h"
#include "ZarvoClient/Core/ConnectionData.h"
#include "ZarvoClient/Core/OpenVPNCapabilityReport.h"
#include "ZarvoClient/Core/ProfileRecord.h"
#include "ZarvoClient/Core/VPNSession.h"
#include "ZarvoFoundation/GenerationGate.h"
#include "ZarvoFoundation/SerialQueue.h"
#include "ZarvoTunnelKit/TunnelServiceProtocol.h"

#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace zarvo {

class NETunnelManager;
class TunnelControl;
class VPNStatusStore;
class Notifier;

// The runtime's waits; tests shorten them.
struct VPNRuntimeTiming
{
    std::chrono::milliseconds interfacePause { 500 };
    std::chrono::milliseconds stopTimeout { 10000 };
};

// One connection at a time: starts the tunnel for a profile, follows what the tunnel service pushes (its
// status, log lines and byte totals), stops it again, and keeps the session in step. It owns the one session
// value and alone changes it; every change goes out as a vpnSession event, and the composition root hands
// session() to the back end's readers and the service's pushes to the tunnel*() methods (deliverTunnelPushes).
// Three gates order the work it starts: a connect or disconnect (transition), the log watcher and the
// traffic monitor; work whose token was overtaken drops its result silently.
//
// connect, completeDisconnect and reconcileOnLaunch block their caller on the tunnel service (each call
// bounded in time); call them off the GUI thread. The others return at once.
class VPNRuntime final
{
public:
    using ConnectError = zarvo::ConnectError;

    using Timing = VPNRuntimeTiming;

    static constexpr int interfaceAttempts = 20;
    static constexpr int unreachableTicksBeforeGivingUp = 10;
    static constexpr int reconcileLogLines = 200;

    static VPNRuntime& shared();
    VPNRuntime(TunnelControl& tunnel, ConnectionHooks hooks, VPNStatusStore& statusStore, Notifier& notifier,
        Timing timing = {});
    ~VPNRuntime();
    VPNRuntime(const VPNRuntime&) = delete;
    VPNRuntime& operator=(const VPNRuntime&) = delete;

    // Ends normally without a tunnel when a newer connect or disconnect overtook it.
    std::expected<void, ConnectError> connect(const ProfileRecord& profile, const std::optional<QString>& oneTimeCode);

    // A disconnect is a token taken at once, then a completion that answers whether the tunnel stopped
    // (and "disconnected" was posted) within the stop time limit.
    std::uint64_t prepareDisconnect();
    bool completeDisconnect(std::uint64_t transition, bool graceful);
    // Both at once, the completion on the runtime's queue.
    void disconnect(bool graceful);
    // Also resets the network through the helper; reports "disconnected" only when the tunnel stopped.
    void forceDisconnect();

    // At launch: re-adopts a tunnel the service still runs for the selected profile, or marks the
    // session idle.
    void reconcileOnLaunch();

    // Follows the pushed log lines of the tunnel writing `logPath` (classifying each), until stopped.
    void startLogWatcher(const QString& logPath);
    void stopLogWatcher();
    void applyEffects(const LogClassification& classification, std::optional<std::uint64_t> watcherGeneration);
    // Counts the pushed byte totals into the session (from 0 on a new tunnel), until stopped.
    void startTrafficMonitor();
    void stopTrafficMonitor();

    // What the tunnel service pushes, from its link's thread, in the order it was sent. A tunnel that came up is left
    // to openvpn's own recovery, connected or reasserting, whether the restart's lines come before or after the
    // reasserting status: what the log says of an unreachable gateway or of repeated restarts ends only attempts that
    // never came up.
    void tunnelStatusChanged(NEVPNStatus status);
    void tunnelLogLine(const QString& line);
    void tunnelTrafficCounted(quint64 bytesIn, quint64 bytesOut);
    // The service ended the link, and its tunnel with it: a session that was up or coming up is over, and
    // the window says so.
    void tunnelServiceLost(const QString& reason);
    static const QString serviceLostIssue;

    // Computed now (tools and files are read); not connected gives the single "error" entry.
    ConnectionData connectionData() const;
    std::map<QString, QString> tunnelAdapterDetails() const;
    static QStringList resolverAddresses();

    static QSet<QString> tunnelInterfaceNames();
    static std::optional<QString> tunnelIPv4(const QString& interfaceName);
    static std::optional<QString> anyTunnelIPv4();

    // What the tunnel service's openvpn offers (OpenVPNCapability::currentReport); blocks on the service until it
    // answered once.
    OpenVPNCapability::Report openvpnCapability() const;

    // The session now; any thread.
    VPNSession session() const;

    // Unanswered "server unreachable" log ticks of the current attempt, up to the give-up count.
    int unreachableTicks() const;

    // Returns once the disconnects and interface lookups queued so far have run.
    void drainQueues();

private:
    struct Identity
    {
        QString email;
        QString companyid;
        QString licenseid;
        QString profile;
    };

    Identity identityOf(const QString& logPath) const;
    void writeRecord(const Identity& identity, const LogClassification& classification);
    struct LogFollow
    {
        std::uint64_t generation = 0;
        Identity identity;
        TunnelLogBuffer buffer;
    };

    void countTraffic(qint64 received, qint64 sent);
    void findInterface(std::uint64_t transition, const QSet<QString>& before);
    void adoptInterface();
    std::expected<void, ConnectError> failConnect(
        std::uint64_t transition, const QString& description, bool notify, ConnectError error);
    void writeDisconnectMarker();
    // Adds a line to the person's copy of the log and to the session's newest lines.
    void appendToLog(const QString& line);
    void markIdle();
    AttemptFacts attemptFacts() const;
    void notify(Severity severity, const QString& message);

    TunnelControl& m_tunnel;
    ConnectionHooks m_hooks;
    PublishedVPNSession m_session;
    // Facts of the current attempt only the runtime and its log classifier read.
    std::atomic<int> m_reconnectCount = 0;
    std::atomic<int> m_unreachableTicks = 0;
    std::atomic<qint64> m_suppressSuccessUntilMs = 0;
    // The service said the tunnel is connected or, having been up, is being re-established: any restart is openvpn's
    // own recovery.
    std::atomic<bool> m_tunnelCameUp = false;
    VPNStatusStore& m_statusStore;
    Notifier& m_notifier;
    Timing m_timing;
    GenerationGate m_watcherGeneration;
    GenerationGate m_monitorGeneration;
    GenerationGate m_transitionGeneration;
    std::mutex m_pushLock; // guards the three below
    std::optional<LogFollow> m_follow; // the log being followed
    std::uint64_t m_trafficToken = 0; // the traffic monitor counting, when the gate still holds it; 0: none yet
    // The service's newest totals (received, sent), for a tunnel adopted at launch.
    std::optional<std::pair<qint64, qint64>> m_latestTotals;
    // Declared last: they finish their jobs before anything above goes.
    SerialQueue m_queue { "com.tessarivane.vpn.runtime" };
    SerialQueue m_interfaceQueue { "com.tessarivane.vpn.interface" };
};

// Hands what the tunnel service pushes through the manager's link to the runtime, as it comes.
void deliverTunnelPushes(NETunnelManager& manager, VPNRuntime& runtime);

} // namespace zarvo
