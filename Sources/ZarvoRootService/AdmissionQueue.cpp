/*
 * Hands out tickets in rotation: a uid stands in m_turns exactly while it has tickets waiting and
 * none running. Each change here keeps that rule, which is why start can take the front ticket
 * unchecked.
 */
#include "ZarvoRootService/AdmissionQueue.h"

namespace zarvo {

AdmissionQueue::AdmissionQueue(std::size_t workers)
    : m_workers(workers)
{
}

void AdmissionQueue::add(uid_t uid, quint64 ticket)
{
    std::deque<quint64>& waiting = m_waiting[uid];
    if (waiting.empty() && !m_busy.contains(uid))
        m_turns.push_back(uid);
    waiting.push_back(ticket);
}

void AdmissionQueue::remove(uid_t uid, quint64 ticket)
{
    const auto waiting = m_waiting.find(uid);
    if (waiting == m_waiting.end())
        return;
    std::erase(*waiting, ticket);
    if (!waiting->empty())
        return;
    m_waiting.erase(waiting);
    std::erase(m_turns, uid);
}

std::optional<AdmissionQueue::Job> AdmissionQueue::start()
{
    if (m_running >= m_workers || m_turns.empty())
        return std::nullopt;
    // With tickets 1 and 2 of uid 1000 and 3 of uid 1001, start gives 1, then 3; ticket 2 waits
    // for finished(1000).
    const uid_t uid = m_turns.front();
    m_turns.pop_front();
    const auto waiting = m_waiting.find(uid);
    const quint64 ticket = waiting->front();
    waiting->pop_front();
    if (waiting->empty())
        m_waiting.erase(waiting);
    m_busy.insert(uid, true);
    ++m_running;
    return Job { uid, ticket };
}

void AdmissionQueue::finished(uid_t uid)
{
    // A repeated call must not lower m_running again: it is unsigned and would wrap below zero.
    if (!m_busy.remove(uid))
        return;
    --m_running;
    if (m_waiting.contains(uid))
        m_turns.push_back(uid);
}

} // namespace zarvo
