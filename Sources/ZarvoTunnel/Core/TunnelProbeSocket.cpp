/*
 * Opens a raw ICMP socket once, then gives up the capability that opening it took. The order
 * matters: with the capability dropped first the socket could not be opened, and as the static
 * keeps its first result, later calls would go on returning -1.
 */
#include "ZarvoTunnel/Core/TunnelProbeSocket.h"

#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zarvo::TunnelProbeSocket {

int descriptor()
{
    static const int socket = [] {
        const int opened = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP);
        // The arrival device of each answer, so that only one that came out of the tunnel counts.
        const int on = 1;
        if (opened >= 0 && ::setsockopt(opened, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) {
            ::close(opened);
            return -1;
        }
        return opened;
    }();
    return socket;
}

bool openAndDropCapability()
{
    descriptor();
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    // The sets are arrays of 32-bit words; CAP_NET_RAW is 13, so this is word 0 and bit 0x2000.
    const unsigned word = CAP_NET_RAW / 32;
    const unsigned bit = 1U << (CAP_NET_RAW % 32);
    data[word].effective &= ~bit;
    data[word].permitted &= ~bit;
    data[word].inheritable &= ~bit;
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace zarvo::TunnelProbeSocket
