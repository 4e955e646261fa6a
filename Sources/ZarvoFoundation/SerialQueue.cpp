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
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_working; });
}

void SerialQueue::async(std::function<void()> job)
{
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
    if (m_working)
        return;
    m_working = true;
    // Detached: a worker that leaves hands its stack back to the C library as it ends. Kept to be joined, each
    // idle queue held the stack of its last worker (a few pages written) until its next job.
    std::thread([this] { work(); }).detach();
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
