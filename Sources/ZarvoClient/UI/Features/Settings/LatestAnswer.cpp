#include "ZarvoClient/UI/Features/Settings/LatestAnswer.h"

namespace zarvo {

std::optional<std::uint64_t> LatestAnswer::begin(Origin origin)
{
    if (origin == Origin::periodic && m_inFlight)
        return std::nullopt;
    m_inFlight = true;
    return m_gate.advance();
}

bool LatestAnswer::finish(std::uint64_t token)
{
    if (!m_gate.isCurrent(token))
        return false;
    m_inFlight = false;
    return true;
}

} // namespace zarvo
