#pragma once

#include "ZarvoFoundation/SerialQueue.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zarvo {

// A few serial queues side by side: a job goes to the queue with the fewest jobs queued or running, so at most
// `count` jobs run at once and threads exist only while there is work. Destruction runs the jobs already queued,
// then joins; callers that must drop queued work check a GenerationGate in the job.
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
    struct Lane
    {
        explicit Lane(std::string name)
            : queue(std::move(name))
        {
        }
        std::atomic<int> busy { 0 }; // declared first: the queue's last jobs still count down as it ends
        SerialQueue queue;
    };

    std::vector<std::unique_ptr<Lane>> m_lanes;
};

} // namespace zarvo
