/*
 * Brings the tunnel up and down and keeps session, posted status and log in step with it. Connects
 * and disconnects first advance the transition gate and keep the token; after waiting on the
 * tunnel service they compare it, and an overtaken one leaves session and status to the newer. A
 * connect clears the attempt's facts, starts the log watcher, activates and starts the tunnel,
 * then looks for its interface and counts traffic. A disconnect stops those followers at once and
 * waits for the tunnel on the serial queue.
 */
#include "ZarvoClient/Backend/Connection/VPNRuntime.h"

#include "ZarvoClient/Backend/Connection/Gateways.h"
#include "ZarvoClient/Backend/Connection/OpenVPNCapability.h"
#include "ZarvoClient/Backend/Connection/Profiles.h"
#include "ZarvoClient/Backend/Connection/TunnelControl.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/Notifier.h"
#include "ZarvoClient/Core/VPNSession.h"
#include "ZarvoClient/Core/VPNStatusStore.h"
#include "ZarvoFoundation/Clock.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoFoundation/InstalledInstance.h"
#include "ZarvoTunnelKit/TunnelEventLog.h"

#include <QDir>
#include <QFileInfo>

namespace zarvo {

namespace {

QString readProfileText(const QString& path)
{
    return QString::fromUtf8(Files::readBytes(path, Profiles::maxProfileBytes).value_or(QByteArray()));
}

// Cuts at the last dot, so "office.eu.ovpn" gives "office.eu". A dot at index 0 does not count:
// ".ovpn" stays whole instead of becoming an empty name.
QString withoutExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

void postStatus(VPNRuntimeStatus status, bool abort)
{
    EventBus::shared().publish(AppEvents::vpnStatus { status, abort });
}

void run(const std::function<void()>& hook)
{
    if (hook)
        hook();
}

} // namespace

VPNRuntime& VPNRuntime::shared()
{
    return InstalledInstance<VPNRuntime>::get();
}

VPNRuntime::VPNRuntime(
    TunnelControl& tunnel, ConnectionHooks hooks, VPNStatusStore& statusStore, Notifier& notifier, Timing timing)
    : m_tunnel(tunnel)
    , m_hooks(std::move(hooks))
    , m_statusStore(statusStore)
    , m_notifier(notifier)
    , m_timing(timing)
{
}

VPNRuntime::~VPNRuntime()
{
    // Every loop ends at its next check; the queues then finish what they hold.
    m_transitionGeneration.advance();
    m_watcherGeneration.advance();
    m_monitorGeneration.advance();
}

void VPNRuntime::notify(Severity severity, const QString& message)
{
    m_notifier.notify(severity, message);
}

std::expected<void, ConnectError> VPNRuntime::connect(
    const ProfileRecord& profile, const std::optional<QString>& oneTimeCode)
{
    // Taken before any other work, so a connect or disconnect still waiting on the service finds
    // itself overtaken.
    const std::uint64_t transition = m_transitionGeneration.advance();
    if (!QFileInfo(profile.path).isFile())
        return std::unexpected(ConnectError { ConnectError::Code::configMissing, std::nullopt });

    if (Gateways::repairActiveAnnotations(profile.path))
        Log::client(QStringLiteral("Re-commented exposed TAVEX annotations before connecting."));
    const QString logPath = Profiles::logURL(profile);
    Files::makePrivateDirectory(QFileInfo(logPath).absolutePath());
    OpenVPNCapability::warnIfProfileExceedsCapability(
        Profiles::parseOVPNSummary(readProfileText(profile.path)), m_tunnel, m_notifier);

    // Must come before the watcher starts. A disconnect sets this mark 8 s ahead: on a connect 3 s
    // later, the old mark would have this attempt's own success line ignored for another 5 s.
    m_suppressSuccessUntilMs = 0;
    m_reconnectCount = 0;
    m_unreachableTicks = 0;
    m_session.update([&](VPNSession& session) {
        session.setAttempting(true);
        session.connectedSince.reset();
        session.logPath = logPath;
        session.profileName = profile.name.isEmpty() ? withoutExtension(profile.profile) : profile.name;
        session.commonName = profile.commonname;
    });
    // activeConfigPath later finds the profile through this selection, and a relaunch matches a
    // running tunnel against it.
    Profiles::writeSelection(Profiles::Selection { profile.email, profile.companyid, profile.licenseid,
        profile.commonname, profile.profile, profile.profileType });

    // Follows the log before the service is asked for anything, so the tunnel's first lines are
    // not missed.
    startLogWatcher(logPath);
    postStatus(VPNRuntimeStatus::connecting, false);
    // Taken before the start, because afterwards the new interface could already be among the
    // names.
    const QSet<QString> interfacesBefore = tunnelInterfaceNames();

    if (auto activated = m_tunnel.activate(); !activated) {
        if (activated.error().code == SystemExtensionInstaller::InstallError::Code::needsUserApproval)
            return failConnect(
                transition, {}, false, ConnectError { ConnectError::Code::systemExtensionNeedsApproval, std::nullopt });
        // Shown by the power button, where the person pressed; no notification repeats it.
        if (activated.error().code == SystemExtensionInstaller::InstallError::Code::notInstalled)
            return failConnect(
                transition, {}, false, ConnectError { ConnectError::Code::tunnelServiceMissing, std::nullopt });
        const QString description = activated.error().description();
        return failConnect(
            transition, description, true, ConnectError { ConnectError::Code::helperUnavailable, description });
    }
    // A disconnect or newer connect may have come in while activate blocked; starting now would
    // bring up a tunnel that is no longer wanted. The caller gets the empty result, not an error.
    if (!m_transitionGeneration.isCurrent(transition))
        return {};

    const Profiles::OVPNSummary summary = Profiles::parseOVPNSummary(readProfileText(profile.path));
    const TunnelConfiguration configuration { profile.path, logPath, profile.email, profile.companyid,
        profile.licenseid, profile.commonname, profile.profile, summary.mfa };
    const auto credentials = TunnelCredentials::forProfile(summary.authUserPass, profile.commonname, oneTimeCode);
    if (auto started = m_tunnel.start(configuration, credentials, summary.remote); !started) {
        const QString description = started.error().description();
        return failConnect(
            transition, description, true, ConnectError { ConnectError::Code::helperUnavailable, description });
    }
    if (!m_transitionGeneration.isCurrent(transition))
        return {};

    // A queue of its own keeps the lookup from holding up a disconnect, which waits its turn on
    // m_queue.
    m_interfaceQueue.async([this, transition, interfacesBefore] { findInterface(transition, interfacesBefore); });
    startTrafficMonitor();
    run(m_hooks.tunnelStarted);
    return {};
}

// The common end of a failed attempt. `description` is used only when notifyUser is true, so
// callers that pass false leave it empty; `error` reaches the caller either way, unless the
// attempt was overtaken.
std::expected<void, ConnectError> VPNRuntime::failConnect(
    std::uint64_t transition, const QString& description, bool notifyUser, ConnectError error)
{
    // An attempt overtaken by a newer connect or a disconnect leaves everything to the newer one.
    if (!m_transitionGeneration.isCurrent(transition))
        return {};
    m_session.update([](VPNSession& session) { session.setAttempting(false); });
    postStatus(VPNRuntimeStatus::disconnected, true);
    if (notifyUser)
        notify(Severity::error, description);
    // Comes after the token check, since stopping the watcher for an overtaken attempt would cut
    // off the newer one's log.
    stopLogWatcher();
    return std::unexpected(std::move(error));
}

std::uint64_t VPNRuntime::prepareDisconnect()
{
    const std::uint64_t transition = m_transitionGeneration.advance();
    // Success lines of the ending session may still arrive. At 100000 ms the mark becomes 108000,
    // so a line read at 107999 is still ignored.
    m_suppressSuccessUntilMs = Clock::nowMs() + 8000;
    m_session.update([](VPNSession& session) { session.setAttempting(false); });
    stopLogWatcher();
    m_monitorGeneration.advance();
    run(m_hooks.disconnecting);
    return transition;
}

// True means that the tunnel stopped and the token was still current. False covers a timeout as
// well as being overtaken, even if the tunnel did stop.
bool VPNRuntime::completeDisconnect(std::uint64_t transition, bool /*graceful*/)
{
    const bool stopped = m_tunnel.stopAndWait(m_timing.stopTimeout);
    if (!m_transitionGeneration.isCurrent(transition))
        return false;
    if (!stopped) {
        Log::error(QStringLiteral("VPN teardown timed out; keeping the next identity change blocked"));
        return false;
    }
    writeDisconnectMarker();
    postStatus(VPNRuntimeStatus::disconnected, true);
    return true;
}

void VPNRuntime::disconnect(bool graceful)
{
    const std::uint64_t transition = prepareDisconnect();
    // The token was taken on the caller's thread, so a connect made right after this call is the
    // newer one and the queued completion posts nothing.
    m_queue.async([this, transition, graceful] { completeDisconnect(transition, graceful); });
}

void VPNRuntime::forceDisconnect()
{
    const std::uint64_t transition = prepareDisconnect();
    m_queue.async([this, transition] {
        run(m_hooks.networkReset);
        const bool stopped = m_tunnel.stopAndWait(m_timing.stopTimeout);
        // Checked ahead of the timeout branch, so an overtaken disconnect shows no error either.
        if (!m_transitionGeneration.isCurrent(transition))
            return;
        if (!stopped) {
            // The tunnel may still carry traffic: saying "disconnected" now would be false.
            Log::error(QStringLiteral("Forced VPN disconnect: the tunnel did not stop in time"));
            notify(Severity::error, QStringLiteral("The VPN connection could not be stopped. Please try again."));
            return;
        }
        writeDisconnectMarker();
        postStatus(VPNRuntimeStatus::disconnected, true);
    });
}

void VPNRuntime::markIdle()
{
    m_session.update([](VPNSession& session) { session.end(); });
}

OpenVPNCapability::Report VPNRuntime::openvpnCapability() const
{
    return OpenVPNCapability::currentReport(m_tunnel);
}

VPNSession VPNRuntime::session() const
{
    return m_session.current();
}

int VPNRuntime::unreachableTicks() const
{
    return m_unreachableTicks;
}

AttemptFacts VPNRuntime::attemptFacts() const
{
    return { m_session.current().isConnecting(), m_reconnectCount, m_suppressSuccessUntilMs };
}

// The session ends before the sessionEnded hook runs, so a hook that reads session() finds it
// over.
void VPNRuntime::writeDisconnectMarker()
{
    markIdle();
    run(m_hooks.sessionEnded);
    appendToLog(TunnelEventLog::format(QStringLiteral("Connection terminated."), Clock::now()));
}

// The manager is both sender and context, so the connections end with it. The lambdas hold the
// runtime by reference, so it must outlive the last push.
void deliverTunnelPushes(NETunnelManager& manager, VPNRuntime& runtime)
{
    // Direct: the runtime takes them on the link's thread, in order, and never calls back into the link there.
    QObject::connect(
        &manager, &NETunnelManager::statusChanged, &manager,
        [&runtime](NEVPNStatus status) { runtime.tunnelStatusChanged(status); }, Qt::DirectConnection);
    QObject::connect(
        &manager, &NETunnelManager::logLine, &manager, [&runtime](const QString& line) { runtime.tunnelLogLine(line); },
        Qt::DirectConnection);
    QObject::connect(
        &manager, &NETunnelManager::trafficCounted, &manager,
        [&runtime](quint64 bytesIn, quint64 bytesOut) { runtime.tunnelTrafficCounted(bytesIn, bytesOut); },
        Qt::DirectConnection);
    QObject::connect(
        &manager, &NETunnelManager::serviceLost, &manager,
        [&runtime](const QString& reason) { runtime.tunnelServiceLost(reason); }, Qt::DirectConnection);
}

void VPNRuntime::drainQueues()
{
    m_queue.drain();
    m_interfaceQueue.drain();
}

} // namespace zarvo
