#include "ZarvoRootService/PerUserRate.h"

namespace zarvo {

PerUserRate::PerUserRate(int perSecond)
    : m_perSecond(perSecond)
{
}

bool PerUserRate::admit(uid_t uid, Clock::time_point now)
{
    const Clock::time_point secondAgo = now - std::chrono::seconds(1);
    m_recent.removeIf([&](auto& entry) {
        std::deque<Clock::time_point>& times = entry.value();
        while (!times.empty() && times.front() <= secondAgo)
            times.pop_front();
        return times.empty();
    });
    std::deque<Clock::time_point>& times = m_recent[uid];
    if (static_cast<int>(times.size()) >= m_perSecond)
        return false;
    times.push_back(now);
    return true;
}

} // namespace zarvo
