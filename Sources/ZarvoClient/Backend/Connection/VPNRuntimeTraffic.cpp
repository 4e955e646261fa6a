/*
 * Keeps the session in step with the tunnel service: interface name, byte totals, whether the
 * tunnel is up, adoption of a tunnel already running at launch, and loss of the service. Separate
 * generation counters for transitions, the log watcher and the traffic monitor let late work
 * notice that it is outdated. Totals are stored even while no monitor runs, so that one started
 * later can begin from them.
 */
#include "ZarvoClient/Backend/Connection/Profiles.h"
#include "ZarvoClient/Backend/Connection/TunnelControl.h"
#include "ZarvoClient/Backend/Connection/VPNClassifier.h"
#include "ZarvoClient/Backend/Connection/VPNRuntime.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/VPNSession.h"
#include "ZarvoClient/Core/VPNStatusStore.h"
#include "ZarvoFoundation/Clock.h"
#include "ZarvoFoundation/Files.h"

#include <QFileInfo>

#include <algorithm>

namespace zarvo {

namespace {

// A QSet has no fixed order, so sorting makes the pick repeatable. The order is by text: tun10
// comes before tun2. An empty set gives an empty string.
QString firstInOrder(const QSet<QString>& names)
{
    QStringList sorted(names.begin(), names.end());
    std::ranges::sort(sorted);
    return sorted.isEmpty() ? QString() : sorted.first();
}

} // namespace

// Tries a limited number of times, asking the service first and otherwise comparing the devices
// with those seen before the connection: {tun0} before and {tun0, tun1} now gives tun1. If nothing
// turns up, the session's interface name stays as it was.
void VPNRuntime::findInterface(std::uint64_t transition, const QSet<QString>& before)
{
    for (int attempt = 0; attempt < interfaceAttempts; ++attempt) {
        if (!m_transitionGeneration.isCurrent(transition))
            return;
        // The generation is tested again after the query, since a newer transition may have begun
        // meanwhile and the name would belong to the older tunnel.
        if (const auto name = m_tunnel.interfaceName(); name && m_transitionGeneration.isCurrent(transition)) {
            m_session.update([&](VPNSession& session) { session.interfaceName = *name; });
            Log::client(QStringLiteral("Tunnel interface is ") + *name);
            return;
        }
        const QSet<QString> appeared = tunnelInterfaceNames() - before;
        if (!appeared.isEmpty() && m_transitionGeneration.isCurrent(transition)) {
            const QString name = firstInOrder(appeared);
            m_session.update([&](VPNSession& session) { session.interfaceName = name; });
            Log::client(QStringLiteral("Tunnel interface is ") + name + QStringLiteral(" (inferred)"));
            return;
        }
        if (!m_transitionGeneration.waitWhileCurrent(transition, m_timing.interfacePause))
            return;
    }
}

void VPNRuntime::adoptInterface()
{
    // An adopted tunnel has no earlier set of names to compare with, so if the service gives no
    // name, the first tunnel device in text order is taken, then the fixed fallback.
    QString name = m_tunnel.interfaceName().value_or(QString());
    if (name.isEmpty())
        name = firstInOrder(tunnelInterfaceNames());
    m_session.update([&](VPNSession& session) {
        session.interfaceName = name.isEmpty() ? VPNSession::fallbackInterfaceName : name;
    });
}

void VPNRuntime::startTrafficMonitor()
{
    std::optional<std::pair<qint64, qint64>> totals;
    {
        std::lock_guard guard(m_pushLock);
        // Token and totals are handled under one lock, so a concurrent push either stored its
        // totals in time to be read here or finds the new token and publishes them itself.
        m_trafficToken = m_monitorGeneration.advance();
        totals = m_latestTotals;
    }
    // An adopted tunnel shows what it carried since it began; a new one starts at 0 (its totals are not in yet).
    countTraffic(totals ? totals->first : 0, totals ? totals->second : 0);
}

void VPNRuntime::stopTrafficMonitor()
{
    // m_trafficToken keeps its old value, which no longer matches; pushes then go on storing
    // totals but stop reaching the session.
    m_monitorGeneration.advance();
}

void VPNRuntime::tunnelTrafficCounted(quint64 bytesIn, quint64 bytesOut)
{
    const auto received = static_cast<qint64>(bytesIn);
    const auto sent = static_cast<qint64>(bytesOut);
    {
        std::lock_guard guard(m_pushLock);
        m_latestTotals = std::pair { received, sent };
        if (m_trafficToken == 0 || !m_monitorGeneration.isCurrent(m_trafficToken))
            return;
    }
    // Called after the lock is released, so that whatever the session update and the event set off
    // can take m_pushLock itself.
    countTraffic(received, sent);
}

void VPNRuntime::countTraffic(qint64 received, qint64 sent)
{
    m_session.update([&](VPNSession& session) {
        session.bytesReceived = received;
        session.bytesSent = sent;
    });
    // The event takes sent before received, the reverse of this method's parameters.
    EventBus::shared().publish(AppEvents::vpnTraffic { sent, received, Clock::nowMs() });
}

void VPNRuntime::tunnelStatusChanged(NEVPNStatus status)
{
    m_tunnelCameUp = status == NEVPNStatus::connected || status == NEVPNStatus::reasserting;
    // A status that is neither connected nor stopped leaves the session's flag unchanged.
    if (status == NEVPNStatus::connected)
        m_session.update([](VPNSession& session) { session.setTunnelUp(true); });
    else if (isStopped(status))
        m_session.update([](VPNSession& session) { session.setTunnelUp(false); });
}

void VPNRuntime::reconcileOnLaunch()
{
    const NEVPNStatus status = m_tunnel.status();
    if (status != NEVPNStatus::connected && status != NEVPNStatus::reasserting) {
        markIdle();
        return;
    }
    // Without a selection and its record there is no log to read, so the method returns and leaves
    // the session alone although the service reports a tunnel.
    const auto selection = Profiles::loadSelection();
    if (!selection)
        return;
    const auto record = Profiles::recordDesignatedBy(*selection, Profiles::allRecords());
    if (!record)
        return;
    const QString logPath = Profiles::logURL(*record);
    // What the tunnel logged while no client ran is in the service's copy only.
    if (const auto kept = m_tunnel.tunnelLog(); kept && !kept->isEmpty())
        Files::writeBytes(*kept, logPath, Files::ownerOnly);
    m_session.update([&](VPNSession& session) {
        session.logPath = logPath;
        session.profileName = record->name.isEmpty() ? QFileInfo(record->profile).completeBaseName() : record->name;
    });
    const LogClassification verdict
        = VPNClassifier::classify(Files::lastLines(logPath, reconcileLogLines), attemptFacts());
    // The log has to agree with the service before the tunnel is adopted; otherwise only the log
    // path and profile name have been set.
    if (verdict.status != QLatin1String("CONNECTED"))
        return;

    m_session.update([](VPNSession& session) { session.setTunnelUp(true); });
    // Runs on the interface queue, so the name may reach the session after the connected event
    // below.
    m_interfaceQueue.async([this] { adoptInterface(); });
    EventBus::shared().publish(AppEvents::vpnStatus { VPNRuntimeStatus::connected, false });
    // Relies on the service's copy having been written to logPath above: the log tail, the status
    // and the connection's start time are read from that file.
    startLogWatcher(logPath);
    startTrafficMonitor();
}

const QString VPNRuntime::serviceLostIssue = QStringLiteral(
    "The VPN service stopped, so the VPN is no longer connected. Press the power button to connect again.");

void VPNRuntime::tunnelServiceLost(const QString& reason)
{
    {
        // Cleared even when the session is idle, or the next monitor would start from the totals
        // of a service that is gone.
        std::lock_guard guard(m_pushLock);
        m_latestTotals.reset();
    }
    if (m_session.current().phase == VPNPhase::idle)
        return;
    Log::error(QStringLiteral("The tunnel service ended its connection while the VPN was up: ") + reason);
    // Whatever was under way belonged to the tunnel that went with the service.
    m_transitionGeneration.advance();
    m_watcherGeneration.advance();
    m_monitorGeneration.advance();
    // Ended only after the three counters have advanced, so an interface search, log line or byte
    // count that tests its generation from here on finds itself outdated.
    m_session.update([](VPNSession& session) { session.end(); });
    if (m_hooks.sessionEnded)
        m_hooks.sessionEnded();
    // An update's own notice already says the VPN goes and comes back: one notice, not two.
    if (m_hooks.updateUnderWay && m_hooks.updateUnderWay()) {
        m_statusStore.update(QStringLiteral("DISCONNECTED"), std::optional<QString>());
        EventBus::shared().publish(AppEvents::vpnStatus { VPNRuntimeStatus::disconnected, true });
        return;
    }
    // stopLogWatcher leaves an ERROR record alone, so this message outlasts a later stop.
    m_statusStore.update(QStringLiteral("ERROR"), serviceLostIssue);
    EventBus::shared().publish(AppEvents::vpnStatus { VPNRuntimeStatus::error, true, serviceLostIssue });
}

} // namespace zarvo
