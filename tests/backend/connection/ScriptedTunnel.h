#pragma once

#include "ZarvoClient/Backend/Connection/TunnelControl.h"

#include <condition_variable>
#include <functional>
#include <mutex>

namespace zarvo::test {

// A tunnel service whose answers the test sets; records what the runtime asked. Thread-safe: the
// runtime calls it from its queues.
class ScriptedTunnel final : public TunnelControl
{
public:
    struct Start
    {
        TunnelConfiguration configuration;
        std::optional<TunnelCredentials> credentials;
        QString serverAddress;
    };

    SystemExtensionInstaller::Result activate() override
    {
        std::function<SystemExtensionInstaller::Result()> answer;
        {
            std::lock_guard guard(m_lock);
            ++m_activations;
            answer = activation;
        }
        m_changed.notify_all();
        return answer ? answer() : SystemExtensionInstaller::Result {};
    }
    std::expected<void, NETunnelManager::TunnelError> start(const TunnelConfiguration& configuration,
        const std::optional<TunnelCredentials>& credentials, const QString& serverAddress) override
    {
        std::lock_guard guard(m_lock);
        starts.append({ configuration, credentials, serverAddress });
        return startResult;
    }
    bool stopAndWait(std::chrono::milliseconds) override
    {
        std::lock_guard guard(m_lock);
        ++stops;
        return stopResult;
    }
    std::optional<QString> interfaceName() override
    {
        std::lock_guard guard(m_lock);
        return interface;
    }
    std::optional<QByteArray> tunnelLog() override
    {
        std::lock_guard guard(m_lock);
        return serviceLog;
    }
    NEVPNStatus status() override
    {
        std::lock_guard guard(m_lock);
        return serviceStatus;
    }
    std::optional<TunnelServiceProtocol::OpenVPNOffer> openvpnOffer() override
    {
        std::lock_guard guard(m_lock);
        return offer;
    }

    // Blocks until activate() has been called `count` times in all.
    void waitForActivations(int count)
    {
        std::unique_lock guard(m_lock);
        m_changed.wait(guard, [&] { return m_activations >= count; });
    }
    template <typename F> auto locked(F&& f)
    {
        std::lock_guard guard(m_lock);
        return f();
    }

    std::function<SystemExtensionInstaller::Result()> activation;
    std::expected<void, NETunnelManager::TunnelError> startResult;
    bool stopResult = true;
    std::optional<QString> interface;
    std::optional<QByteArray> serviceLog;
    NEVPNStatus serviceStatus = NEVPNStatus::disconnected;
    std::optional<TunnelServiceProtocol::OpenVPNOffer> offer;
    QList<Start> starts;
    int stops = 0;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_activations = 0;
};

} // namespace zarvo::test
