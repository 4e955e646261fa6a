/*
 * Spreads jobs from one line over several SerialQueues, with m_mutex guarding the line, the
 * tickets and the lane states. async() appends a job and wakes a lingering lane, or else starts
 * serve() on an idle one. serve() drops the mutex while a job runs, so other lanes go on and a job
 * may itself call async().
 */
#include "ZarvoFoundation/SerialQueueSet.h"

#include <algorithm>

namespace zarvo {

SerialQueueSet::SerialQueueSet(const std::string& name, std::size_t count, std::chrono::milliseconds linger)
    : m_linger(linger)
    , m_lanes(count, Lane::idle)
    , m_woken(count)
{
    m_queues.reserve(count);
    for (std::size_t index = 0; index < count; ++index)
        m_queues.push_back(std::make_unique<SerialQueue>(name + "-" + std::to_string(index + 1)));
}

SerialQueueSet::~SerialQueueSet()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so that a lane about to wait cannot miss it.
        m_ending = true;
    }
    for (std::condition_variable& woken : m_woken)
        woken.notify_one();
    // The queues' destructors then wait for the line to be run.
}

void SerialQueueSet::async(std::function<void()> job)
{
    std::size_t idle = 0;
    {
        std::lock_guard lock(m_mutex);
        const std::uint64_t ticket = m_nextTicket++;
        m_line.push_back({ ticket, std::move(job) });
        m_unfinished.insert(ticket);
        // A lingering lane goes first, since its thread already exists. Marking it as serving
        // under the mutex ends its wait and keeps the next async() from choosing it too.
        if (const auto lingering = std::find(m_lanes.begin(), m_lanes.end(), Lane::lingering);
            lingering != m_lanes.end()) {
            *lingering = Lane::serving;
            m_woken[std::size_t(lingering - m_lanes.begin())].notify_one();
            return;
        }
        const auto found = std::find(m_lanes.begin(), m_lanes.end(), Lane::idle);
        // Every queue is serving: one of them takes the job as it comes free.
        if (found == m_lanes.end())
            return;
        *found = Lane::serving;
        idle = std::size_t(found - m_lanes.begin());
    }
    m_queues[idle]->async([this, idle] { serve(idle); });
}

void SerialQueueSet::serve(std::size_t index)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_line.empty()) {
            m_lanes[index] = Lane::lingering;
            m_woken[index].wait_for(lock, m_linger, [&] { return m_lanes[index] != Lane::lingering || m_ending; });
            // Given work meanwhile, it stays; else its thread goes.
            if (m_lanes[index] == Lane::lingering) {
                // From here async() may hand this queue a new serve(), which starts only after
                // this one has returned.
                m_lanes[index] = Lane::idle;
                return;
            }
            continue;
        }
        Waiting next = std::move(m_line.front());
        m_line.pop_front();
        lock.unlock();
        next.job();
        lock.lock();
        m_unfinished.erase(next.ticket);
        m_finished.notify_all();
    }
}

void SerialQueueSet::drain()
{
    std::unique_lock lock(m_mutex);
    const std::uint64_t before = m_nextTicket;
    // The set is sorted, so its first ticket is the oldest. With before = 5, {3, 5} waits and {5,
    // 6} returns. Never call this from one of the set's own jobs: that job's ticket would keep it
    // waiting.
    m_finished.wait(lock, [&] { return m_unfinished.empty() || *m_unfinished.begin() >= before; });
}

} // namespace zarvo
