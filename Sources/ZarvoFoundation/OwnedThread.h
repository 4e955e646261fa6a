#pragma once

#include <QString>
#include <QThread>

#include <memory>

namespace zarvo {

struct QuitAndWait
{
    void operator()(QThread* thread) const
    {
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

} // namespace zarvo
