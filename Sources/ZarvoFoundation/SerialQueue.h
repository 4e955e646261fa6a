#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace zarvo {

// Runs submitted jobs one at a time, in submission order, on a worker thread that exists only while there is
// work: it starts with the first job and ends when the queue runs dry, so an idle client holds no threads.
// The queue owns its worker: a worker that has left is joined by the next one, and by the destructor, which
// runs the jobs already queued first.
class SerialQueue final
{
public:
    explicit SerialQueue(std::string name);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> job);
    // Runs the job on the worker and returns when it is done. Never call from a job of this queue.
    void sync(const std::function<void()>& job);
    // Returns once every job queued before the call has run.
    void drain();
    // Returns once the queue has run dry and its worker has ended, thread-local objects and all.
    void waitUntilIdle();
    // Whether the caller is one of this queue's jobs.
    bool isCurrent() const { return std::this_thread::get_id() == m_workerId.load(); }

private:
    void work();

    std::string m_name;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    // A list, not a deque: an empty deque already holds a block of its own, and most queues are idle.
    std::list<std::function<void()>> m_jobs;
    bool m_working = false; // a worker is running jobs; it clears this as it leaves
    std::thread m_worker; // the running worker, or the last one, which has left and is not joined yet
    std::atomic<std::thread::id> m_workerId;
};

} // namespace zarvo
