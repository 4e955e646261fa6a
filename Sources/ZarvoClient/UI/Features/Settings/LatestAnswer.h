#pragma once

#include "ZarvoFoundation/GenerationGate.h"

#include <cstdint>
#include <optional>

namespace zarvo {

// One reload of a kind at a time. A periodic request while one is in flight is skipped; a request the user
// starts goes ahead at once, and the answer of the one it overtook is dropped. GUI thread only.
class LatestAnswer final
{
public:
    enum class Origin { periodic, user };

    // The request's token, or none when it is skipped.
    std::optional<std::uint64_t> begin(Origin origin);
    // True when the answer belongs to the newest request and is to be shown.
    bool finish(std::uint64_t token);
    bool inFlight() const { return m_inFlight; }

private:
    GenerationGate m_gate;
    bool m_inFlight = false;
};

} // namespace zarvo
