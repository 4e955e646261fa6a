#pragma once

#include <QHash>
#include <QString>

#include <chrono>
#include <optional>

namespace zarvo {

// Lets a log line through at most once a period for each key: a client that retries in a loop fills the
// journal with one line a minute, not one per attempt, and that line says how many were held back before it. Keys
// are kept for a period after their last line, or two while lines were held back.
class RepeatedLineLimit final
{
public:
    using Clock = std::chrono::steady_clock;

    explicit RepeatedLineLimit(Clock::duration period)
        : m_period(period)
    {
    }

    // When the line of `key` may be written at `now` (it then counts as written): the number of its lines held
    // back since the last one written, within the period before. Empty when it is held back.
    std::optional<int> admit(const QString& key, Clock::time_point now);

    // " (and N more like it)" for N held back lines, else nothing: the end of the line written.
    static QString heldBackSuffix(int heldBack);

private:
    struct Written
    {
        Clock::time_point at;
        int heldBack = 0;
    };

    Clock::duration m_period;
    QHash<QString, Written> m_written;
};

} // namespace zarvo
