#pragma once

#include <QHash>

#include <chrono>
#include <deque>
#include <sys/types.h>

namespace zarvo {

// At most so many of one user's things a second (saves of a file, say), counted over the last second. Used on one
// thread.
class PerUserRate final
{
public:
    using Clock = std::chrono::steady_clock;

    explicit PerUserRate(int perSecond);

    // Whether the user may have one more at `now`; it then counts.
    bool admit(uid_t uid, Clock::time_point now);

private:
    int m_perSecond;
    QHash<uid_t, std::deque<Clock::time_point>> m_recent; // each user's within the last second
};

} // namespace zarvo
