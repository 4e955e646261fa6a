#pragma once

#include "ZarvoHelperProtocol/HelperError.h"

#include <QString>

#include <expected>

namespace zarvo {

// Why the system extension did not deactivate; the uninstall logs it and goes on.
struct ExtensionDeactivationError
{
    enum class Code {
        refused,
    };

    Code code = Code::refused;
    QString detail; // the installer's words

    QString description() const;
    bool operator==(const ExtensionDeactivationError&) const = default;
};

// What the uninstall asks of the other subsystems, one function per tear-down step, in the order of the
// tear-down. The composition root binds the running services; none of these may throw.
class UninstallServices
{
public:
    virtual ~UninstallServices() = default;

    // Asks a running file scan to stop before its next file.
    virtual void cancelFileScan() = 0;
    virtual void stopEndpointMonitor() = 0;
    // Cancels an outgoing transfer; an incoming one is left alone.
    virtual void cancelOutgoingTransfer() = 0;
    virtual void stopTransferRelay() = 0;
    // Called on the GUI thread.
    virtual void closeWidgetWindows() = 0;
    // Takes the tunnel down and waits for it within the runtime's own limit.
    virtual void disconnectVPN() = 0;
    virtual void disconnectManagement() = 0;
    // Called on the GUI thread.
    virtual void removeVPNConfiguration() = 0;
    // Called on the GUI thread.
    virtual std::expected<void, ExtensionDeactivationError> deactivateSystemExtension() = 0;
    // The helper's removal of the endpoint agent and of itself; both block their thread.
    virtual std::expected<QString, HelperError> removeEndpointAgent() = 0;
    virtual std::expected<QString, HelperError> removeHelper() = 0;
};

} // namespace zarvo
