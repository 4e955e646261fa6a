#pragma once

#include "ZarvoClient/Backend/Connection/NETunnelManager.h"
#include "ZarvoClient/Backend/Connection/VPNRuntime.h"
#include "ZarvoClient/UI/Features/Connection/ConnectionServices.h"

#include <QObject>

namespace zarvo::test {

// The view-model's back end as the client binds it, over the real runtime and tunnel manager; what the page
// needs of other subsystems (gateways, the management channel, transfer) is absent.
class RuntimeConnectionServices final : public ConnectionServices
{
public:
    RuntimeConnectionServices(NETunnelManager& manager, VPNRuntime& runtime)
        : m_manager(manager)
        , m_runtime(runtime)
    {
    }

    Gateways::Listing gateways() override { return {}; }
    QList<VPNStatusRecord> checkLogs() override { return {}; }
    bool isTowerConnected() override { return true; }
    void observeTowerOpened(std::function<void()>) override { }
    NEVPNStatus tunnelStatus() override { return m_manager.currentStatus(); }
    void observeTunnelStatus(std::function<void()> primed, TunnelStatusObserver changed) override
    {
        QObject::connect(&m_manager, &NETunnelManager::statusChanged, &m_context, changed);
        primed();
    }
    std::expected<void, BackendConnectError> connect(
        const ProfileRecord& profile, const std::optional<QString>& oneTimeCode) override
    {
        if (auto connected = m_runtime.connect(profile, oneTimeCode); !connected)
            return std::unexpected(BackendConnectError { BackendConnectError::Code::connectFailed, connected.error() });
        return {};
    }
    bool disconnect() override { return m_runtime.completeDisconnect(m_runtime.prepareDisconnect(), true); }
    ConnectionData connectionData() override { return m_runtime.connectionData(); }
    QString companyAlias(const QString& companyName) override { return companyName; }
    void startTransferRelay() override { }
    void stopTransferRelay() override { }
    bool selectGateway(const QString&) override { return false; }

private:
    NETunnelManager& m_manager;
    VPNRuntime& m_runtime;
    QObject m_context; // the GUI thread's, where the statuses land
};

} // namespace zarvo::test
