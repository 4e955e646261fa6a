#include "ZarvoFoundation/GenerationGate.h"

namespace zarvo {

std::uint64_t GenerationGate::advance()
{
    std::lock_guard lock(m_lock);
    return ++m_generation;
}

bool GenerationGate::isCurrent(std::uint64_t token) const
{
    std::lock_guard lock(m_lock);
    return token == m_generation;
}

std::uint64_t GenerationGate::current() const
{
    std::lock_guard lock(m_lock);
    return m_generation;
}

} // namespace zarvo
