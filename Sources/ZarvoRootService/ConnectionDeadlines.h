#pragma once

#include <QBasicTimer>
#include <QHash>
#include <QObject>

#include <chrono>
#include <functional>
#include <map>

namespace zarvo {

// The time limits of every connection of a server on one timer: a connection has at most one deadline at
// a time, and the timer waits for the earliest of all. What a deadline means is the owner's: it is told
// which connection's deadline passed, on the owner's thread, and may set that connection a new one.
class ConnectionDeadlines final : public QObject
{
public:
    using Clock = std::chrono::steady_clock;
    using Expired = std::function<void(quint64 connection)>;

    explicit ConnectionDeadlines(Expired expired, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(ConnectionDeadlines)

    // Replaces the connection's deadline, if it had one.
    void set(quint64 connection, Clock::time_point due);
    void clear(quint64 connection);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    using Queue = std::multimap<Clock::time_point, quint64>;

    void arm();

    Expired m_expired;
    Queue m_queue;
    QHash<quint64, Queue::iterator> m_entries;
    QBasicTimer m_timer;
    Clock::time_point m_armedFor {};
};

} // namespace zarvo
