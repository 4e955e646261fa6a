#pragma once

#include "ZarvoClient/Backend/Connection/NETunnelManager.h"
#include "ZarvoClient/Backend/Connection/SystemExtensionInstaller.h"

#include <chrono>
#include <optional>

namespace zarvo {

// What the connection runtime asks of the tunnel service. Every call blocks its thread and is bounded in
// time; the runtime never calls one on the GUI thread.
class TunnelControl
{
public:
    virtual ~TunnelControl() = default;

    // The service is installed, enabled and answering.
    virtual SystemExtensionInstaller::Result activate() = 0;
    // `credentials` only for profiles that ask for them.
    virtual std::expected<void, NETunnelManager::TunnelError> start(const TunnelConfiguration& configuration,
        const std::optional<TunnelCredentials>& credentials, const QString& serverAddress)
        = 0;
    // True when no tunnel is left running.
    virtual bool stopAndWait(std::chrono::milliseconds timeout) = 0;
    virtual std::optional<QString> interfaceName() = 0;
    // The service's own copy of the tunnel log; none when it cannot be asked.
    virtual std::optional<QByteArray> tunnelLog() = 0;
    // The service's own status of the user's tunnel, asked now.
    virtual NEVPNStatus status() = 0;
    // What the service's openvpn offers; none when it cannot be asked.
    virtual std::optional<TunnelServiceProtocol::OpenVPNOffer> openvpnOffer() = 0;
};

// The tunnel service as the installed application reaches it.
class ServiceTunnelControl final : public TunnelControl
{
public:
    ServiceTunnelControl(SystemExtensionInstaller& installer, NETunnelManager& manager)
        : m_installer(installer)
        , m_manager(manager)
    {
    }

    SystemExtensionInstaller::Result activate() override { return m_installer.activate(); }
    std::expected<void, NETunnelManager::TunnelError> start(const TunnelConfiguration& configuration,
        const std::optional<TunnelCredentials>& credentials, const QString& serverAddress) override
    {
        return m_manager.start(configuration, credentials.value_or(TunnelCredentials()), serverAddress);
    }
    bool stopAndWait(std::chrono::milliseconds timeout) override { return m_manager.stopAndWait(timeout); }
    std::optional<QString> interfaceName() override { return m_manager.interfaceName(); }
    std::optional<QByteArray> tunnelLog() override { return m_manager.tunnelLog(); }
    // Called from the runtime's threads: a snapshot of its own, since the manager's cache is its owner's.
    NEVPNStatus status() override { return m_manager.loadStatus(); }
    std::optional<TunnelServiceProtocol::OpenVPNOffer> openvpnOffer() override { return m_manager.openvpnOffer(); }

private:
    SystemExtensionInstaller& m_installer;
    NETunnelManager& m_manager;
};

} // namespace zarvo
