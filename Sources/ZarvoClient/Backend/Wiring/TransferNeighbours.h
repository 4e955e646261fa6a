#pragma once

#include "ZarvoClient/Backend/Transfer/DeviceDetails.h"
#include "ZarvoClient/Backend/Transfer/TunnelAddresses.h"
#include "ZarvoClient/Backend/Transfer/WindowAttention.h"

#include <functional>
#include <mutex>

namespace zarvo {

class DeviceStatistics;

// Peer transfer's neighbours as they exist today. Tunnel addresses come from the connection runtime, the
// tower's questions are answered from the device statistics and the shell brings the main window forward.

class RuntimeTunnelAddresses final : public TunnelAddresses
{
public:
    std::optional<QString> tunnelIPv4(const QString& interfaceName) override;
    std::optional<QString> anyTunnelIPv4() override;
};

class StatisticsDeviceDetails final : public DeviceDetails
{
public:
    explicit StatisticsDeviceDetails(const DeviceStatistics& statistics);
    QJsonObject payload() override;
    QJsonArray applications() override;

private:
    const DeviceStatistics& m_statistics;
};

// Runs the shell's function on the GUI thread; nothing happens until the shell has set one.
class ForwardedWindowAttention final : public WindowAttention
{
public:
    void setHandler(std::function<void()> bringForward);
    void bringForward() override;

private:
    std::mutex m_lock;
    std::function<void()> m_bringForward;
};

} // namespace zarvo
