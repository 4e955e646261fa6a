#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace zarvo {

// The one way a service waits on descriptors (sockets, pipes, inotify): a thread of its own that polls them
// and hands each one's readiness to its callback, with one timer and a wake for stop(). Descriptors and the
// timer are set before start() or by the callbacks themselves, on the loop's thread. The loop ends at stop(),
// when a callback calls quit(), or once nothing is left to wait for. It never closes a descriptor: the owner
// does, after stop() or wait() returned.
class PollLoop final
{
public:
    using Clock = std::chrono::steady_clock;
    // Called with poll's revents; false stops watching that descriptor.
    using Ready = std::function<bool(short revents)>;

    PollLoop();
    ~PollLoop();
    PollLoop(const PollLoop&) = delete;
    PollLoop& operator=(const PollLoop&) = delete;

    void watch(int descriptor, short events, Ready ready);
    void unwatch(int descriptor);
    // Runs `fired` once at `due` (on the monotonic clock, which stands still while the computer sleeps);
    // replaces the earlier timer; none clears it.
    void setTimer(std::optional<Clock::time_point> due, std::function<void()> fired = {});
    bool hasTimer() const { return m_due.has_value(); }
    // From a callback: the loop ends once the callback returns.
    void quit() { m_quit = true; }

    // False when the loop cannot wake (no descriptor left for it): nothing was started.
    bool start(const QString& name);
    // Wakes the loop and waits for its thread: no callback runs once this returns. From the loop's own thread
    // (a callback) it only quits.
    void stop();
    // Waits for the loop to end by itself.
    void wait();

private:
    struct Watched
    {
        int descriptor;
        short events;
        Ready ready;
    };

    void run();
    Watched* find(int descriptor);

    std::vector<Watched> m_watched;
    std::optional<Clock::time_point> m_due;
    std::function<void()> m_fired;
    bool m_quit = false;
    std::atomic<bool> m_stopping { false };
    int m_wake = -1;
    std::thread m_thread;
};

} // namespace zarvo
