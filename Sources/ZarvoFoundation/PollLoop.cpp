#include "ZarvoFoundation/PollLoop.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace zarvo {

namespace {

// Rounded up, so the timer never wakes the loop just before it is due.
int pollTimeout(const std::optional<PollLoop::Clock::time_point>& due)
{
    if (!due)
        return -1;
    const auto left = *due - PollLoop::Clock::now();
    if (left <= PollLoop::Clock::duration::zero())
        return 0;
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    // Longer waits are taken in pieces; the deadline is checked again after each.
    return static_cast<int>(std::min<decltype(milliseconds)>(milliseconds, INT_MAX));
}

} // namespace

PollLoop::PollLoop()
    : m_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

PollLoop::~PollLoop()
{
    stop();
    if (m_wake >= 0)
        ::close(m_wake);
}

void PollLoop::watch(int descriptor, short events, Ready ready)
{
    unwatch(descriptor);
    m_watched.push_back({ descriptor, events, std::move(ready) });
}

void PollLoop::unwatch(int descriptor)
{
    std::erase_if(m_watched, [descriptor](const Watched& watched) { return watched.descriptor == descriptor; });
}

void PollLoop::setTimer(std::optional<Clock::time_point> due, std::function<void()> fired)
{
    m_due = due;
    m_fired = due ? std::move(fired) : std::function<void()>();
}

bool PollLoop::start(const QString& name)
{
    if (m_wake < 0 || m_thread.joinable())
        return false;
    // Thread names are at most 15 bytes. Named from inside: naming another thread opens a file under /proc,
    // which could take the number of a descriptor just closed under the loop.
    m_thread = std::thread([this, threadName = name.left(15).toLatin1()] {
        ::pthread_setname_np(::pthread_self(), threadName.constData());
        run();
    });
    return true;
}

void PollLoop::stop()
{
    if (m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id()) {
        quit();
        return;
    }
    m_stopping = true;
    const std::uint64_t one = 1;
    if (m_wake >= 0) [[maybe_unused]]
        const auto written = ::write(m_wake, &one, sizeof one);
    wait();
}

void PollLoop::wait()
{
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

PollLoop::Watched* PollLoop::find(int descriptor)
{
    for (Watched& watched : m_watched) {
        if (watched.descriptor == descriptor)
            return &watched;
    }
    return nullptr;
}

void PollLoop::run()
{
    std::vector<pollfd> waits;
    while (!m_stopping && !m_quit && (!m_watched.empty() || m_due)) {
        waits.clear();
        for (const Watched& watched : m_watched)
            waits.push_back({ watched.descriptor, watched.events, 0 });
        waits.push_back({ m_wake, POLLIN, 0 });
        if (::poll(waits.data(), waits.size(), pollTimeout(m_due)) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (waits.back().revents != 0)
            return;
        waits.pop_back();
        for (const pollfd& ready : waits) {
            // An earlier callback may have dropped or replaced this one.
            Watched* watched = find(ready.fd);
            if (ready.revents == 0 || !watched || m_quit)
                continue;
            if (ready.revents & POLLNVAL) {
                unwatch(ready.fd); // closed under the loop: it would be ready forever
                continue;
            }
            // A copy: the callback may change the list it lives in.
            const Ready callback = watched->ready;
            if (!callback(ready.revents))
                unwatch(ready.fd);
        }
        if (m_due && !m_quit && Clock::now() >= *m_due) {
            const std::function<void()> fired = std::exchange(m_fired, {});
            m_due.reset();
            fired();
        }
    }
}

} // namespace zarvo
