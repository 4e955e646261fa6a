#pragma once

#include <QString>
#include <QThread>

#include <memory>

namespace zarvo {

struct QuitAndWait
{
    void operator()(QThread* thread) const
    {
        // A thread never started still runs its end, so that what waits on `finished` (a context's deletion)
        // happens.
        if (!thread->isRunning() && !thread->isFinished())
            thread->start();
        thread->quit();
        thread->wait();
        delete thread;
    }
};

// A service's own thread: named, running, and quit and waited for when the service lets it go.
using OwnedThread = std::unique_ptr<QThread, QuitAndWait>;

inline OwnedThread startOwnedThread(const QString& name)
{
    OwnedThread thread(new QThread);
    thread->setObjectName(name);
    thread->start();
    return thread;
}

// A service's own thread made without starting it: it costs nothing until the service's first job, which
// calls startOnDemand before queueing work on it.
inline OwnedThread idleOwnedThread(const QString& name)
{
    OwnedThread thread(new QThread);
    thread->setObjectName(name);
    return thread;
}

// Starts an idle owned thread if it is not running; from any thread (QThread::start does nothing while the
// thread runs).
inline void startOnDemand(QThread& thread)
{
    if (!thread.isRunning())
        thread.start();
}

} // namespace zarvo
