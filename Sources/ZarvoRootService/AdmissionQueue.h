#pragma once

#include <QHash>

#include <cstddef>
#include <deque>
#include <optional>
#include <sys/types.h>

namespace zarvo {

// The admissions waiting for one of a server's few workers, served a user at a time in turn: at most one of each
// user's runs at once, so a user who holds many connections of programs that take long to check keeps one worker
// busy, and another user's admission starts on the next free one. Used on one thread.
class AdmissionQueue final
{
public:
    struct Job
    {
        uid_t uid = 0;
        quint64 ticket = 0;
    };

    explicit AdmissionQueue(std::size_t workers);

    void add(uid_t uid, quint64 ticket);
    // A job that is no longer wanted (its connection closed or was refused) before it started.
    void remove(uid_t uid, quint64 ticket);
    // The next job to start, counted as running: none while every worker is busy or every user who waits has a
    // job running.
    std::optional<Job> start();
    // A started job of the user ended.
    void finished(uid_t uid);

private:
    std::size_t m_workers;
    std::size_t m_running = 0;
    QHash<uid_t, std::deque<quint64>> m_waiting;
    QHash<uid_t, bool> m_busy; // users with a job running
    std::deque<uid_t> m_turns; // users who wait and have none running, in the order they get the next worker
};

} // namespace zarvo
