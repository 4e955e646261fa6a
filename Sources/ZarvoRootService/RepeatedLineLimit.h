#pragma once

#include <QHash>
#include <QString>

#include <chrono>

namespace zarvo {

// Lets a log line through at most once a period for each key: a client that retries in a loop fills the
// journal with one line a minute, not one per attempt. Keys are kept only for their period.
class RepeatedLineLimit final
{
public:
    using Clock = std::chrono::steady_clock;

    explicit RepeatedLineLimit(Clock::duration period)
        : m_period(period)
    {
    }

    // True when the line of `key` may be written at `now`; it then counts as written.
    bool admit(const QString& key, Clock::time_point now);

private:
    Clock::duration m_period;
    QHash<QString, Clock::time_point> m_written;
};

} // namespace zarvo
