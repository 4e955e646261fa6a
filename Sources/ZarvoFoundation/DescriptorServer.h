#pragma once

#include <QLocalServer>

#include <functional>
#include <sys/socket.h>

namespace zarvo {

// A listening socket that hands each accepted connection over as its bare descriptor. No QLocalSocket
// reads it yet, so nothing a client sends is taken in, not even into a buffer, before its owner decides to.
// For FrameChannel's server side, which reads who wrote each frame.
class DescriptorServer final : public QLocalServer
{
public:
    using Handler = std::function<void(qintptr descriptor)>;

    explicit DescriptorServer(Handler onConnection)
        : m_onConnection(std::move(onConnection))
    {
    }

    // Once listening: SO_PASSCRED on the listening socket, which each connection takes over as it is made,
    // so the kernel stamps every write with its writer. Connections made before (the one that started a
    // socket-activated service) get it at accept; what they write in between comes unstamped.
    bool passCredentials()
    {
        const int enabled = 1;
        return ::setsockopt(static_cast<int>(socketDescriptor()), SOL_SOCKET, SO_PASSCRED, &enabled, sizeof enabled)
            == 0;
    }

protected:
    void incomingConnection(quintptr descriptor) override
    {
        const int enabled = 1;
        ::setsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PASSCRED, &enabled, sizeof enabled);
        m_onConnection(static_cast<qintptr>(descriptor));
    }

private:
    Handler m_onConnection;
};

} // namespace zarvo
