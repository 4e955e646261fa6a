#pragma once

namespace zarvo::TunnelProbeSocket {

// The service's one raw ICMP socket, for the liveness probes, or -1 when it could not be opened. Opened at the first
// call and kept for the process's life, so that the capability it needs is needed only then.
int descriptor();

// Opens the socket, then drops CAP_NET_RAW from the calling thread's effective and permitted sets: called first in
// main, before any other thread exists, so that none holds it. openvpn, started by root, gets its own capabilities
// from the bounding set. False when the capability could not be dropped.
bool openAndDropCapability();

} // namespace zarvo::TunnelProbeSocket
