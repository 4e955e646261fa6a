/*
 * Keeps the newest token as a counter under one mutex; advance() raises it and wakes the waiters,
 * which then see that their token is outdated.
 */
#include "ZarvoFoundation/GenerationGate.h"

namespace zarvo {

std::uint64_t GenerationGate::advance()
{
    std::uint64_t newest = 0;
    {
        std::lock_guard lock(m_lock);
        newest = ++m_generation;
    }
    m_advanced.notify_all();
    return newest;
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

bool GenerationGate::waitWhileCurrent(std::uint64_t token, std::chrono::milliseconds duration) const
{
    std::unique_lock lock(m_lock);
    // wait_for returns the predicate's last value, true once the token is outdated, hence the
    // negation; a spurious wakeup only tests it again.
    return !m_advanced.wait_for(lock, duration, [&] { return token != m_generation; });
}

} // namespace zarvo
