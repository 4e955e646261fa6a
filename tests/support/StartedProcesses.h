#pragma once

#include "TestSupport.h"
#include "ZarvoFoundation/ProcessTable.h"

#include <QProcess>

#include <signal.h>

#include <memory>
#include <vector>

namespace zarvo::test {

// Started processes, killed when the test ends.
class StartedProcesses final
{
public:
    StartedProcesses() = default;
    StartedProcesses(const StartedProcesses&) = delete;
    StartedProcesses& operator=(const StartedProcesses&) = delete;
    ~StartedProcesses()
    {
        for (const auto& process : m_processes) {
            // A process that ended has id 0, and kill(0) would end this test's whole process group (ctest too).
            if (const auto pid = static_cast<pid_t>(process->processId()); pid > 0)
                ::kill(pid, SIGKILL);
            process->waitForFinished();
        }
    }

    // The process id once /proc shows its arguments (the start is reported while exec still sets them up);
    // 0 when it did not start.
    pid_t start(const QString& program, const QStringList& arguments)
    {
        auto process = std::make_unique<QProcess>();
        process->start(program, arguments);
        if (!process->waitForStarted())
            return 0;
        const auto pid = static_cast<pid_t>(process->processId());
        m_processes.push_back(std::move(process));
        if (!waitUntil([pid] { return !ProcessTable::commandLine(pid).value_or(QStringList()).isEmpty(); }))
            return 0;
        return pid;
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

} // namespace zarvo::test
