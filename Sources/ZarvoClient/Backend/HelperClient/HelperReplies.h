#pragma once

#include <QString>

namespace zarvo {

// What the helper's supervised tunnel process is doing, from an "openVPNStatus" reply.
struct HelperTunnelStatus
{
    bool running = false;
    int port = 0;
    int pid = 0;

    bool operator==(const HelperTunnelStatus&) const = default;
};

namespace HelperReplies {

// The protocol version in a ping reply: blanks and tabs trimmed at both ends (line breaks are not), then a
// decimal integer with an optional sign. Anything else is version 0.
long long protocolVersion(const QString& message);

// "running|<port>|<pid>" or "stopped|<port>|<pid>"; empty pieces are dropped, fewer than three pieces read
// as not running, and a number that does not parse is 0.
HelperTunnelStatus tunnelStatus(const QString& message);

} // namespace HelperReplies
} // namespace zarvo
