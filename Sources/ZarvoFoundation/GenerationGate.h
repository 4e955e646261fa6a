#pragma once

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

private:
    mutable std::mutex m_lock;
    std::uint64_t m_generation = 0;
};

} // namespace zarvo
