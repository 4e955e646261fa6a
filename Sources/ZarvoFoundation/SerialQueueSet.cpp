#include "ZarvoFoundation/SerialQueueSet.h"

#include <algorithm>

namespace zarvo {

SerialQueueSet::SerialQueueSet(const std::string& name, std::size_t count)
    : m_serving(count, false)
{
    m_lanes.reserve(count);
    for (std::size_t index = 0; index < count; ++index)
        m_lanes.push_back(std::make_unique<SerialQueue>(name + "-" + std::to_string(index + 1)));
}

void SerialQueueSet::async(std::function<void()> job)
{
    std::size_t idle = 0;
    {
        std::lock_guard lock(m_mutex);
        const std::uint64_t ticket = m_nextTicket++;
        m_line.push_back({ ticket, std::move(job) });
        m_unfinished.insert(ticket);
        const auto found = std::find(m_serving.begin(), m_serving.end(), false);
        // Every lane is serving: one of them takes the job as it comes free.
        if (found == m_serving.end())
            return;
        *found = true;
        idle = std::size_t(found - m_serving.begin());
    }
    m_lanes[idle]->async([this, idle] { serve(idle); });
}

void SerialQueueSet::serve(std::size_t index)
{
    for (;;) {
        Waiting next;
        {
            std::lock_guard lock(m_mutex);
            if (m_line.empty()) {
                m_serving[index] = false;
                return;
            }
            next = std::move(m_line.front());
            m_line.pop_front();
        }
        next.job();
        std::lock_guard lock(m_mutex);
        m_unfinished.erase(next.ticket);
        m_finished.notify_all();
    }
}

void SerialQueueSet::drain()
{
    std::unique_lock lock(m_mutex);
    const std::uint64_t before = m_nextTicket;
    m_finished.wait(lock, [&] { return m_unfinished.empty() || *m_unfinished.begin() >= before; });
}

} // namespace zarvo
