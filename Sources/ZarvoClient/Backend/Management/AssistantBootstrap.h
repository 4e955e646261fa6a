#pragma once

#include <cstdint>

namespace zarvo {

class ServerSocket;

// At every new management connection: replays the assistant policy stored for the account (as the
// ossiaPolicy event) and, a second later, asks the server for the current one.
class AssistantBootstrap final
{
public:
    // Listens to the socket's openings; the socket must outlive nothing of this, so make it first.
    explicit AssistantBootstrap(ServerSocket& socket);

private:
    void socketOpened(std::uint64_t generation);

    ServerSocket& m_socket;
};

} // namespace zarvo
