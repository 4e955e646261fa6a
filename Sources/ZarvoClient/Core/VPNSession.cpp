#include "ZarvoClient/Core/VPNSession.h"

#include "ZarvoClient/Core/EventBus.h"

#include <algorithm>

namespace zarvo {

bool VPNSession::isConnected() const
{
    return phase == VPNPhase::connected || phase == VPNPhase::reconnecting;
}

bool VPNSession::isConnecting() const
{
    return phase == VPNPhase::connecting || phase == VPNPhase::reconnecting;
}

void VPNSession::setAttempting(bool attempting)
{
    if (attempting)
        phase = isConnected() ? VPNPhase::reconnecting : VPNPhase::connecting;
    else
        phase = isConnected() ? VPNPhase::connected : VPNPhase::idle;
}

void VPNSession::setTunnelUp(bool up)
{
    if (up)
        phase = isConnecting() ? VPNPhase::reconnecting : VPNPhase::connected;
    else
        phase = isConnecting() ? VPNPhase::connecting : VPNPhase::idle;
}

void VPNSession::end()
{
    phase = VPNPhase::idle;
    bytesSent = 0;
    bytesReceived = 0;
    connectedSince.reset();
}

void VPNSession::appendLogLine(const QString& line)
{
    logTail.append(line);
    if (logTail.size() > logTailLimit)
        logTail.remove(0, logTail.size() - logTailLimit);
}

QString sessionTime(const std::optional<QDateTime>& start, const QDateTime& now)
{
    const qint64 seconds = start ? std::max<qint64>(0, start->secsTo(now)) : 0;
    return QString::asprintf("%02lld:%02lld:%02lld", seconds / 3600, (seconds % 3600) / 60, seconds % 60);
}

std::chrono::milliseconds untilSessionTimeTurns(const QDateTime& start, const QDateTime& now)
{
    const qint64 elapsed = start.msecsTo(now);
    // A start ahead of the clock shows zero until it is reached.
    if (elapsed < 0)
        return std::chrono::milliseconds(-elapsed + 1000);
    return std::chrono::milliseconds(1000 - elapsed % 1000);
}

VPNSession PublishedVPNSession::current() const
{
    std::lock_guard lock(m_lock);
    return m_session;
}

void PublishedVPNSession::update(const std::function<void(VPNSession&)>& change)
{
    std::lock_guard lock(m_lock);
    const VPNSession before = m_session;
    change(m_session);
    if (m_session != before)
        EventBus::shared().publish(AppEvents::vpnSession { m_session });
}

} // namespace zarvo
