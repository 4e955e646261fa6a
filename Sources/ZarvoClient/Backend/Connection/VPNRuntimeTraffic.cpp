#include "ZarvoClient/Backend/Connection/Profiles.h"
#include "ZarvoClient/Backend/Connection/TunnelControl.h"
#include "ZarvoClient/Backend/Connection/VPNClassifier.h"
#include "ZarvoClient/Backend/Connection/VPNRuntime.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/Core/VPNSession.h"
#include "ZarvoFoundation/Clock.h"
#include "ZarvoFoundation/Files.h"

#include <QFileInfo>

#include <algorithm>

namespace zarvo {

namespace {

QString firstInOrder(const QSet<QString>& names)
{
    QStringList sorted(names.begin(), names.end());
    std::ranges::sort(sorted);
    return sorted.isEmpty() ? QString() : sorted.first();
}

} // namespace

void VPNRuntime::findInterface(std::uint64_t transition, const QSet<QString>& before)
{
    for (int attempt = 0; attempt < interfaceAttempts; ++attempt) {
        if (!m_transitionGeneration.isCurrent(transition))
            return;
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
        if (!pauseWhileCurrent(m_transitionGeneration, transition, m_timing.interfacePause))
            return;
    }
}

void VPNRuntime::adoptInterface()
{
    QString name = m_tunnel.interfaceName().value_or(QString());
    if (name.isEmpty())
        name = firstInOrder(tunnelInterfaceNames());
    m_session.update([&](VPNSession& session) {
        session.interfaceName = name.isEmpty() ? VPNSession::fallbackInterfaceName : name;
    });
}

void VPNRuntime::startTrafficMonitor()
{
    const std::uint64_t generation = m_monitorGeneration.advance();
    m_session.update([](VPNSession& session) {
        session.bytesSent = 0;
        session.bytesReceived = 0;
    });
    m_monitorQueue.async([this, generation] { trafficLoop(generation); });
}

void VPNRuntime::stopTrafficMonitor()
{
    m_monitorGeneration.advance();
}

void VPNRuntime::trafficLoop(std::uint64_t generation)
{
    // The service's counters run for the whole tunnel; each monitor counts from its own first sample, so
    // a re-adopted session or a reused counter never shows up as one burst.
    std::optional<TunnelStatistics> baseline;
    while (m_monitorGeneration.isCurrent(generation)) {
        if (const auto counters = m_tunnel.statistics(); counters && m_monitorGeneration.isCurrent(generation)) {
            if (!baseline || counters->bytesIn < baseline->bytesIn || counters->bytesOut < baseline->bytesOut)
                baseline = counters;
            const auto received = static_cast<qint64>(counters->bytesIn - baseline->bytesIn);
            const auto sent = static_cast<qint64>(counters->bytesOut - baseline->bytesOut);
            m_session.update([&](VPNSession& session) {
                session.bytesReceived = received;
                session.bytesSent = sent;
            });
            EventBus::shared().publish(AppEvents::vpnTraffic { sent, received, Clock::nowMs() });
        }
        if (!pauseWhileCurrent(m_monitorGeneration, generation, m_timing.trafficPeriod))
            return;
    }
}

void VPNRuntime::startReconciliation()
{
    m_queue.async([this] { reconcileOnLaunch(); });
}

void VPNRuntime::reconcileOnLaunch()
{
    const NEVPNStatus status = m_tunnel.status();
    if (status != NEVPNStatus::connected && status != NEVPNStatus::reasserting) {
        markIdle();
        return;
    }
    const auto selection = Profiles::loadSelection();
    if (!selection)
        return;
    const auto record = Profiles::recordDesignatedBy(*selection, Profiles::allRecords());
    if (!record)
        return;
    const QString logPath = Profiles::logURL(*record);
    m_session.update([&](VPNSession& session) {
        session.logPath = logPath;
        session.profileName = record->name.isEmpty() ? QFileInfo(record->profile).completeBaseName() : record->name;
    });
    const LogClassification verdict
        = VPNClassifier::classify(Files::lastLines(logPath, reconcileLogLines), attemptFacts());
    if (verdict.status != QLatin1String("CONNECTED"))
        return;

    m_session.update([](VPNSession& session) { session.setTunnelUp(true); });
    m_interfaceQueue.async([this] { adoptInterface(); });
    EventBus::shared().publish(AppEvents::vpnStatus { QStringLiteral("connected"), false });
    startLogWatcher(logPath);
    startTrafficMonitor();
}

} // namespace zarvo
