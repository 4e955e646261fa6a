/*
 * Turns an IPv4 socket address into text with getnameinfo, asked for the numeric form of the host,
 * so no name lookup takes place.
 */
#include "ZarvoFoundation/NumericAddress.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>

namespace zarvo {

std::optional<QString> numericIPv4(const sockaddr* address)
{
    std::array<char, NI_MAXHOST + 1> host {};
    if (!address || address->sa_family != AF_INET
        || ::getnameinfo(address, sizeof(sockaddr_in), host.data(), host.size(), nullptr, 0, NI_NUMERICHOST) != 0)
        return std::nullopt;
    return QString::fromLatin1(host.data());
}

} // namespace zarvo
