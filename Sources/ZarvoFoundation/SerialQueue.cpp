#include "ZarvoFoundation/SerialQueue.h"

#include <future>
#include <pthread.h>

namespace zarvo {

SerialQueue::SerialQueue(std::string name)
    : m_name(std::move(name))
    , m_worker([this] { work(); })
{
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_ready.notify_one();
    m_worker.join();
}

void SerialQueue::async(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_ready.notify_one();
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
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

} // namespace zarvo
