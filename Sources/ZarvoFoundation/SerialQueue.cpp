#include "ZarvoFoundation/SerialQueue.h"

#include <future>
#include <pthread.h>

namespace zarvo {

SerialQueue::SerialQueue(std::string name)
    : m_name(std::move(name))
{
}

SerialQueue::~SerialQueue()
{
    waitUntilIdle();
}

void SerialQueue::waitUntilIdle()
{
    std::thread last;
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return !m_working; });
        last = std::move(m_worker);
    }
    // The worker's end includes its thread-local objects' destructors, which may still use what owns this queue.
    if (last.joinable())
        last.join();
}

void SerialQueue::async(std::function<void()> job)
{
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
    if (m_working)
        return;
    m_working = true;
    // The worker that left before is joined by its successor, off the caller's thread.
    std::thread departed = std::move(m_worker);
    m_worker = std::thread(
        [this](std::thread previous) {
            if (previous.joinable())
                previous.join();
            work();
        },
        std::move(departed));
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
                // Under the lock: once it is released the destructor may end this object.
                m_idle.notify_all();
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

} // namespace zarvo
