#pragma once

#include "ZarvoFoundation/SerialQueue.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace zarvo {

// A few serial queues side by side, fed from one line: each job runs, in the order given, on the first queue to
// come free, so at most `count` jobs run at once and none waits behind a long one while a queue is idle. A queue
// that runs dry keeps its thread for `linger` in case more comes, so a stream of jobs does not make a thread for
// each; then it lets it go, and an idle set holds none. Destruction runs the jobs already queued, then joins;
// callers that must drop queued work check a GenerationGate in the job.
class SerialQueueSet final
{
public:
    static constexpr std::chrono::milliseconds defaultLinger { 2000 };

    SerialQueueSet(const std::string& name, std::size_t count, std::chrono::milliseconds linger = defaultLinger);
    ~SerialQueueSet();
    SerialQueueSet(const SerialQueueSet&) = delete;
    SerialQueueSet& operator=(const SerialQueueSet&) = delete;

    void async(std::function<void()> job);
    // Returns once every job queued before the call has run.
    void drain();

private:
    enum class Lane {
        idle, // no thread
        serving, // taking jobs from the line
        lingering, // ran dry; waits for the next job until the linger is over
    };
    struct Waiting
    {
        std::uint64_t ticket = 0;
        std::function<void()> job;
    };

    // On queue `index`: runs jobs from the line until it has stayed empty for the linger.
    void serve(std::size_t index);

    const std::chrono::milliseconds m_linger;
    std::mutex m_mutex;
    std::condition_variable m_finished;
    std::list<Waiting> m_line;
    std::set<std::uint64_t> m_unfinished; // tickets of the jobs waiting or running
    std::uint64_t m_nextTicket = 0;
    std::vector<Lane> m_lanes;
    // Per queue: woken when its lingering ends early (work given, or the set ending), so no other queue wakes.
    std::vector<std::condition_variable> m_woken;
    bool m_ending = false;
    std::vector<std::unique_ptr<SerialQueue>> m_queues; // declared last: they finish the line before the rest goes
};

} // namespace zarvo
