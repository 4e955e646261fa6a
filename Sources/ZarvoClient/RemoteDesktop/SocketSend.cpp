#include "ZarvoClient/RemoteDesktop/SocketSend.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace zarvo {

bool sendAll(int socket, QByteArrayView bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(socket, bytes.data() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

OwnedDescriptor::~OwnedDescriptor()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

} // namespace zarvo
