#include "ZarvoClient/Backend/Wiring/TransferNeighbours.h"

#include "ZarvoClient/Backend/Connection/VPNRuntime.h"
#include "ZarvoClient/Backend/Device/DeviceStatistics.h"
#include "ZarvoFoundation/MainThread.h"

#include <QJsonArray>
#include <QJsonObject>

namespace zarvo {

std::optional<QString> RuntimeTunnelAddresses::tunnelIPv4(const QString& interfaceName)
{
    return VPNRuntime::tunnelIPv4(interfaceName);
}

std::optional<QString> RuntimeTunnelAddresses::anyTunnelIPv4()
{
    return VPNRuntime::anyTunnelIPv4();
}

StatisticsDeviceDetails::StatisticsDeviceDetails(const DeviceStatistics& statistics)
    : m_statistics(statistics)
{
}

QJsonObject StatisticsDeviceDetails::payload()
{
    return QJsonObject::fromVariantMap(m_statistics.payload());
}

QJsonArray StatisticsDeviceDetails::applications()
{
    return QJsonArray::fromVariantList(m_statistics.applications());
}

void ForwardedWindowAttention::setHandler(std::function<void()> bringForward)
{
    const std::lock_guard guard(m_lock);
    m_bringForward = std::move(bringForward);
}

void ForwardedWindowAttention::bringForward()
{
    std::function<void()> handler;
    {
        const std::lock_guard guard(m_lock);
        handler = m_bringForward;
    }
    if (handler)
        runOnMainThread(std::move(handler));
}

} // namespace zarvo
