#include "ZarvoClient/Core/ConnectionState.h"

#include <array>
#include <utility>

namespace zarvo {

namespace {
constexpr std::array<std::pair<ConnectionState, const char*>, 5> words { {
    { ConnectionState::disconnected, "DISCONNECTED" },
    { ConnectionState::connecting, "CONNECTING" },
    { ConnectionState::connected, "CONNECTED" },
    { ConnectionState::error, "ERROR" },
    { ConnectionState::invalid, "INVALID" },
} };
} // namespace

QString rawValue(ConnectionState state)
{
    for (const auto& [candidate, word] : words) {
        if (candidate == state)
            return QString::fromLatin1(word);
    }
    return {};
}

} // namespace zarvo
