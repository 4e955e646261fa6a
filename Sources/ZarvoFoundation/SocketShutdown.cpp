#include "ZarvoFoundation/SocketShutdown.h"

#include <sys/socket.h>
#include <unistd.h>

namespace zarvo {

void shutdownAndClose(int& descriptor)
{
    if (descriptor < 0)
        return;
    ::shutdown(descriptor, SHUT_RDWR);
    ::close(descriptor);
    descriptor = -1;
}

} // namespace zarvo
