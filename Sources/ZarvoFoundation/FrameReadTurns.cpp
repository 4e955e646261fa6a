/*
 * Deals out read turns: request() queues a reader under its group and posts a round to the event
 * loop, and runRound() takes one reader from each group that was waiting when the round began. A
 * group stands in m_groups exactly while m_waiting holds a queue for it, and m_roundPosted keeps a
 * second round from being posted on top of one still to come.
 */
#include "ZarvoFoundation/FrameReadTurns.h"

namespace zarvo {

FrameReadTurns::FrameReadTurns(QObject* parent)
    : QObject(parent)
{
}

void FrameReadTurns::request(quint64 group, QObject* context, Reader reader)
{
    std::deque<Waiting>& waiting = m_waiting[group];
    if (waiting.empty())
        m_groups.push_back(group);
    waiting.push_back({ context, std::move(reader) });
    if (!m_roundPosted) {
        m_roundPosted = true;
        QMetaObject::invokeMethod(this, &FrameReadTurns::runRound, Qt::QueuedConnection);
    }
}

void FrameReadTurns::runRound()
{
    // Cleared before the readers run, so that a request made during the round can post the next
    // one.
    m_roundPosted = false;
    // A round is the groups waiting now; whatever asks meanwhile waits for the next, after the event loop's turn.
    for (std::size_t turns = m_groups.size(); turns > 0 && !m_groups.empty(); --turns) {
        const quint64 group = m_groups.front();
        m_groups.pop_front();
        const auto waiting = m_waiting.find(group);
        Waiting next = std::move(waiting->front());
        waiting->pop_front();
        if (waiting->empty())
            m_waiting.erase(waiting);
        else
            m_groups.push_back(group);
        // Tested again after the call, since the reader may have destroyed its own context.
        if (next.context && next.reader() && next.context)
            request(group, next.context, std::move(next.reader));
    }
    if (!m_groups.empty() && !m_roundPosted) {
        m_roundPosted = true;
        QMetaObject::invokeMethod(this, &FrameReadTurns::runRound, Qt::QueuedConnection);
    }
}

} // namespace zarvo
