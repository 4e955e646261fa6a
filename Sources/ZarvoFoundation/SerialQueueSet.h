#pragma once

#include "ZarvoFoundation/SerialQueue.h"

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
// come free, so at most `count` jobs run at once, none waits behind a long one while a queue is idle, and threads
// exist only while there is work. Destruction runs the jobs already queued, then joins; callers that must drop
// queued work check a GenerationGate in the job.
class SerialQueueSet final
{
public:
    SerialQueueSet(const std::string& name, std::size_t count);
    SerialQueueSet(const SerialQueueSet&) = delete;
    SerialQueueSet& operator=(const SerialQueueSet&) = delete;

    void async(std::function<void()> job);
    // Returns once every job queued before the call has run.
    void drain();

private:
    struct Waiting
    {
        std::uint64_t ticket = 0;
        std::function<void()> job;
    };

    // On lane `index`: runs jobs from the line until it is empty.
    void serve(std::size_t index);

    std::mutex m_mutex;
    std::condition_variable m_finished;
    std::list<Waiting> m_line;
    std::set<std::uint64_t> m_unfinished; // tickets of the jobs waiting or running
    std::uint64_t m_nextTicket = 0;
    std::vector<bool> m_serving; // per lane: taking jobs from the line
    std::vector<std::unique_ptr<SerialQueue>> m_lanes; // declared last: they finish the line before the rest goes
};

} // namespace zarvo
