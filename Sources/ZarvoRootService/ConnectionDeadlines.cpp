#include "ZarvoRootService/ConnectionDeadlines.h"

#include <QTimerEvent>

namespace zarvo {

ConnectionDeadlines::ConnectionDeadlines(Expired expired, QObject* parent)
    : QObject(parent)
    , m_expired(std::move(expired))
{
}

void ConnectionDeadlines::set(quint64 connection, Clock::time_point due)
{
    clear(connection);
    m_entries.insert(connection, m_queue.emplace(due, connection));
    // Later deadlines than the one the timer waits for (every idle time-out, as a rule) leave it alone.
    if (!m_timer.isActive() || due < m_armedFor)
        arm();
}

void ConnectionDeadlines::clear(quint64 connection)
{
    const auto entry = m_entries.constFind(connection);
    if (entry == m_entries.cend())
        return;
    m_queue.erase(*entry);
    m_entries.erase(entry);
}

void ConnectionDeadlines::arm()
{
    if (m_queue.empty()) {
        m_timer.stop();
        return;
    }
    m_armedFor = m_queue.begin()->first;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_armedFor - Clock::now());
    m_timer.start(static_cast<int>(std::max<qint64>(wait.count(), 0)), Qt::CoarseTimer, this);
}

void ConnectionDeadlines::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    m_timer.stop();
    const Clock::time_point now = Clock::now();
    // Each passed deadline leaves the queue before its owner hears of it, and may be set anew meanwhile.
    while (!m_queue.empty() && m_queue.begin()->first <= now) {
        const quint64 connection = m_queue.begin()->second;
        m_queue.erase(m_queue.begin());
        m_entries.remove(connection);
        m_expired(connection);
    }
    arm();
}

} // namespace zarvo
