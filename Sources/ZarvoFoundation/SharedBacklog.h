#pragma once

#include <QtGlobal>

namespace zarvo {

// What several server channels (one user's connections) keep unsent for peers that do not read, counted
// together against one limit. Used on the channels' thread only.
class SharedBacklog final
{
public:
    explicit SharedBacklog(qsizetype limit)
        : m_limit(limit)
    {
    }

    // Counts a change of one channel's unsent bytes; false while the total is past the limit.
    bool add(qsizetype change)
    {
        m_bytes += change;
        return m_bytes <= m_limit;
    }
    qsizetype bytes() const { return m_bytes; }

private:
    qsizetype m_limit;
    qsizetype m_bytes = 0;
};

} // namespace zarvo
