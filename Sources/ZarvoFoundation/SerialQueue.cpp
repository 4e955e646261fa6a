#include "ZarvoFoundation/SerialQueue.h"

#include <deque>
#include <future>
#include <pthread.h>

namespace zarvo {

namespace {

// Joins the workers that have left their queues, on a thread of its own that exists while there are any. It runs
// no jobs of its own: each worker's `joined` tells its queue.
class Departures final
{
public:
    static Departures& shared()
    {
        // Never destroyed: a worker may still leave while the program ends.
        static auto* departures = new Departures;
        return *departures;
    }

    void hand(std::thread worker, std::function<void()> joined)
    {
        std::lock_guard lock(m_mutex);
        m_departed.push_back({ std::move(worker), std::move(joined) });
        if (m_joining)
            return;
        m_joining = true;
        std::thread([this] { joinAll(); }).detach();
    }

private:
    struct Departed
    {
        std::thread worker;
        std::function<void()> joined;
    };

    void joinAll()
    {
        // Else it would bear the name of the worker that started it.
        pthread_setname_np(pthread_self(), "QueueJoiner");
        for (;;) {
            Departed next;
            {
                std::lock_guard lock(m_mutex);
                if (m_departed.empty()) {
                    m_joining = false;
                    return;
                }
                next = std::move(m_departed.front());
                m_departed.pop_front();
            }
            next.worker.join();
            next.joined();
        }
    }

    std::mutex m_mutex;
    std::deque<Departed> m_departed;
    bool m_joining = false;
};

} // namespace

SerialQueue::SerialQueue(std::string name)
    : m_name(std::move(name))
{
}

SerialQueue::~SerialQueue()
{
    // The worker's end includes its thread-local objects' destructors, which may still use what owns this queue.
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_working && m_leaving == 0; });
}

void SerialQueue::async(std::function<void()> job)
{
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
    if (m_working)
        return;
    m_working = true;
    m_worker = std::thread([this] { work(); });
}

void SerialQueue::sync(const std::function<void()>& job)
{
    std::promise<void> done;
    async([&] {
        job();
        done.set_value();
    });
    done.get_future().wait();
}

void SerialQueue::drain()
{
    sync([] {});
}

void SerialQueue::work()
{
    // Linux limits thread names to 15 characters.
    pthread_setname_np(pthread_self(), m_name.substr(0, 15).c_str());
    m_workerId = std::this_thread::get_id();
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(m_mutex);
            if (m_jobs.empty()) {
                m_workerId = std::thread::id();
                m_working = false;
                ++m_leaving;
                Departures::shared().hand(std::move(m_worker), [this] { joined(); });
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

void SerialQueue::joined()
{
    std::lock_guard lock(m_mutex);
    --m_leaving;
    // Under the lock: once it is released the destructor may end this object.
    m_idle.notify_all();
}

} // namespace zarvo
