#pragma once

#include <memory>

namespace zarvo {

class CompanyPolicy;
class EndpointSecurity;
class EnrollmentClient;
class FrameRouter;
class HelperClient;
class NETunnelManager;
class PolicyStateReport;
class ServerSocket;
class SystemExtensionInstaller;
class VPNRuntime;

// The composition root of the back end: start() makes every back-end service in a fixed order, wires them
// to one another and installs them for the view-model; stop() uninstalls and destroys them in reverse.
// Lives on the GUI thread and must be stopped (or destroyed) before the QApplication ends.
class Backend final
{
public:
    Backend();
    ~Backend();
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    void start();
    void stop();
    bool isStarted() const { return m_services != nullptr; }

    // Valid between start() and stop().
    FrameRouter& frames();
    CompanyPolicy& policy();
    PolicyStateReport& policyStateReport();
    ServerSocket& serverSocket();
    EnrollmentClient& enrollment();
    HelperClient& helperClient();
    SystemExtensionInstaller& extensionInstaller();
    NETunnelManager& tunnelManager();
    EndpointSecurity& endpointSecurity();
    VPNRuntime& vpnRuntime();

private:
    struct Services;
    std::unique_ptr<Services> m_services;
};

} // namespace zarvo
