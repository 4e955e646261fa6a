#include "ZarvoClient/Security/Protection/ScanFeed.h"

namespace zarvo {

ScanFeed::ScanFeed(std::size_t batchSize, std::size_t capacity)
    : m_batchSize(batchSize)
    , m_capacity(capacity)
{
}

bool ScanFeed::add(Path path)
{
    m_open.paths.push_back(std::move(path));
    if (m_open.paths.size() < m_batchSize && !m_idle.load())
        return true;
    return handOver();
}

void ScanFeed::finish()
{
    if (!m_open.paths.empty())
        handOver();
    {
        std::lock_guard guard(m_lock);
        m_finished = true;
    }
    m_batchReady.notify_all();
}

bool ScanFeed::handOver()
{
    bool wake = false;
    {
        std::unique_lock guard(m_lock);
        m_walkWaiting = true;
        m_roomFreed.wait(guard, [&] { return m_pathsQueued < m_capacity || m_stopped; });
        m_walkWaiting = false;
        if (m_stopped)
            return false;
        wake = m_idle.load();
        m_open.number = m_nextNumber++;
        m_pathsQueued += m_open.paths.size();
        m_batches.push_back(std::move(m_open));
        noteIdleLocked();
    }
    m_open = {};
    if (wake)
        m_batchReady.notify_one();
    return true;
}

std::optional<ScanFeed::Batch> ScanFeed::take()
{
    std::unique_lock guard(m_lock);
    if (m_batches.empty() && !m_finished && !m_stopped) {
        ++m_scannersWaiting;
        noteIdleLocked();
        m_batchReady.wait(guard, [&] { return !m_batches.empty() || m_finished || m_stopped; });
        --m_scannersWaiting;
    }
    if (m_stopped || m_batches.empty()) {
        noteIdleLocked();
        return std::nullopt;
    }
    Batch batch = std::move(m_batches.front());
    m_batches.pop_front();
    m_pathsQueued -= batch.paths.size();
    noteIdleLocked();
    // The walk goes on once half the room is free, not after every batch.
    const bool wakeWalk = m_walkWaiting && m_pathsQueued <= m_capacity / 2;
    guard.unlock();
    if (wakeWalk)
        m_roomFreed.notify_one();
    return batch;
}

void ScanFeed::stop()
{
    {
        std::lock_guard guard(m_lock);
        m_stopped = true;
        m_batches.clear();
        m_pathsQueued = 0;
    }
    m_batchReady.notify_all();
    m_roomFreed.notify_all();
}

} // namespace zarvo
