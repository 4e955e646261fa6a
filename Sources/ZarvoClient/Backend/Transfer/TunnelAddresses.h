#pragma once

#include <QString>

#include <optional>

namespace zarvo {

// Where the relay client learns this device's address inside the tunnel (the connection runtime answers).
class TunnelAddresses
{
public:
    virtual ~TunnelAddresses() = default;

    // The IPv4 address of that interface, dotted.
    virtual std::optional<QString> tunnelIPv4(const QString& interfaceName) = 0;
    // The IPv4 address of the first tunnel interface that has one.
    virtual std::optional<QString> anyTunnelIPv4() = 0;
};

} // namespace zarvo
