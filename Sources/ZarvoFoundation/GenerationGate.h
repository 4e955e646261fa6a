#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zarvo {

// Hands out tokens; a loop or callback holding an older token than the newest drops its result.
class GenerationGate final
{
public:
    std::uint64_t advance();
    bool isCurrent(std::uint64_t token) const;
    std::uint64_t current() const;
    // Waits out `duration` unless a newer token comes first; true when the whole time passed with `token` newest.
    bool waitWhileCurrent(std::uint64_t token, std::chrono::milliseconds duration) const;

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_advanced;
    std::uint64_t m_generation = 0;
};

} // namespace zarvo
