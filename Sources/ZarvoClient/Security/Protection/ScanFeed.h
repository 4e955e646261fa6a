#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace zarvo {

// Paths from one walk to several scanners, in batches numbered in walk order. The walk hands its open batch over
// when it is full, or at once while a scanner waits with nothing to take, and wakes a scanner only when one
// waits; a scanner wakes the walk only when the walk waits for room. The walk is held back while `capacity` paths
// are waiting, so memory stays flat however large the tree.
class ScanFeed final
{
public:
    struct Path
    {
        QString walked;
        QString resolved;
    };
    struct Batch
    {
        qint64 number = 0; // from 0, in walk order
        std::vector<Path> paths;
    };

    ScanFeed(std::size_t batchSize, std::size_t capacity);
    ScanFeed(const ScanFeed&) = delete;
    ScanFeed& operator=(const ScanFeed&) = delete;

    // The walk's side, from one thread. False once stopped.
    bool add(Path path);
    // Hands over what is left; the scanners end once they have taken it all.
    void finish();
    // The walk has handed over its last batch.
    bool finished() const { return m_finished.load(); }

    // A scanner's next batch; none once everything is taken after finish(), or once stopped.
    std::optional<Batch> take();
    // Ends the hand-over on both sides, batches still waiting included.
    void stop();

private:
    bool handOver();
    // A scanner waits with no batch queued for it.
    void noteIdleLocked() { m_idle.store(m_scannersWaiting > m_batches.size()); }

    const std::size_t m_batchSize;
    const std::size_t m_capacity;
    Batch m_open; // the walk's own, not yet handed over

    std::mutex m_lock;
    std::condition_variable m_batchReady;
    std::condition_variable m_roomFreed;
    std::deque<Batch> m_batches;
    std::size_t m_pathsQueued = 0;
    qint64 m_nextNumber = 0;
    std::size_t m_scannersWaiting = 0;
    bool m_walkWaiting = false;
    bool m_stopped = false;
    std::atomic<bool> m_finished = false;
    std::atomic<bool> m_idle = false; // read by the walk without the lock, once a path
};

} // namespace zarvo
