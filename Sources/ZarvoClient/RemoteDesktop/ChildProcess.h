#pragma once

#include "ZarvoClient/RemoteDesktop/RemoteDesktopError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>

namespace zarvo {

// A program a session runs (viewer or host). Its standard input is handed over at start, so a password never
// shows on a command line. Stopping may happen on any thread, once.
class ChildProcess final
{
public:
    static std::expected<std::unique_ptr<ChildProcess>, RemoteDesktopError> start(
        const QString& program, const QStringList& arguments, const QByteArray& standardInput);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    bool isRunning() const;
    // Asks the program to end, waits up to `grace` for it, then kills it; reaps it in every case.
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

private:
    explicit ChildProcess(pid_t pid);

    mutable std::mutex m_lock;
    const pid_t m_pid;
    bool m_reaped = false;
};

} // namespace zarvo
