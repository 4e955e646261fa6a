#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>

namespace zarvo {

// Shares the reading of one thread's server channels between groups of them (a user's connections): a channel
// with bytes waiting asks for a turn, and the turns go to the groups in rotation, within a group to its channels
// in rotation, one round of them each time the thread's event loop comes by. A turn reads a few frames at most
// (FrameChannel::framesPerTurn), so a group's many busy connections keep another group's one waiting for one
// turn of theirs, not for all they sent. Used on that thread only.
class FrameReadTurns final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FrameReadTurns)

public:
    // Reads one turn; true when there is more to read at once.
    using Reader = std::function<bool()>;

    explicit FrameReadTurns(QObject* parent = nullptr);

    // Runs `reader` in the group's next turn, unless `context` is gone by then. A reader that has more to read
    // is given the group's turn after the others waiting in it.
    void request(quint64 group, QObject* context, Reader reader);

private:
    struct Waiting
    {
        QPointer<QObject> context;
        Reader reader;
    };

    void runRound();

    QHash<quint64, std::deque<Waiting>> m_waiting;
    std::deque<quint64> m_groups; // those with readers waiting, in the order of their next turns
    bool m_roundPosted = false;
};

} // namespace zarvo
