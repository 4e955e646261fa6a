#pragma once

#include <QtGlobal>

#include <atomic>

namespace zarvo {

// What several server channels (one user's connections) keep unsent for peers that do not read, counted
// together against one limit. Used from any thread: a reply counts from the moment a worker sends it.
class SharedBacklog final
{
public:
    explicit SharedBacklog(qsizetype limit)
        : m_limit(limit)
    {
    }

    // Counts a change of one channel's unsent bytes; false while the total is past the limit.
    bool add(qsizetype change) { return m_bytes.fetch_add(change) + change <= m_limit; }
    qsizetype bytes() const { return m_bytes.load(); }

private:
    const qsizetype m_limit;
    std::atomic<qsizetype> m_bytes = 0;
};

} // namespace zarvo
