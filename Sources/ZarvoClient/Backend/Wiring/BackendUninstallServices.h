#pragma once

#include "ZarvoClient/Backend/Update/UninstallServices.h"

#include <functional>
#include <memory>

namespace zarvo {

class EndpointSecurity;
class HelperClient;
class NETunnelManager;
class PCScan;
class PeerTransfer;
class ServerSocket;
class VPNRuntime;

// The uninstall's steps over the running back-end services. Every referenced service must outlive the
// tear-down that uses this object.
class BackendUninstallServices final : public UninstallServices
{
public:
    struct Parts
    {
        PCScan& fileScan;
        EndpointSecurity& endpointSecurity;
        std::shared_ptr<PeerTransfer> peerTransfer; // none until peer transfer's services are made
        std::function<void()> closeWidgetWindows;
        VPNRuntime& vpnRuntime;
        ServerSocket& serverSocket;
        NETunnelManager& tunnelManager;
        HelperClient& helperClient;
    };

    explicit BackendUninstallServices(Parts parts)
        : m_parts(std::move(parts))
    {
    }

    void cancelFileScan() override;
    void stopEndpointMonitor() override;
    void cancelOutgoingTransfer() override;
    void stopTransferRelay() override;
    void closeWidgetWindows() override;
    void disconnectVPN() override;
    void disconnectManagement() override;
    void removeVPNConfiguration() override;
    std::expected<QString, HelperError> removeHelper() override;

private:
    Parts m_parts;
};

} // namespace zarvo
