#pragma once

#include "ZarvoClient/Core/SecurityFinding.h"
#include "ZarvoClient/Security/Protection/LiveWatches.h"
#include "ZarvoFoundation/OwnedThread.h"
#include "ZarvoFoundation/ProcessTable.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

class QTimer;

namespace zarvo {

class Notifier;
struct ProcessHit;

// The process-behaviour monitor: samples /proc on its own thread and reports who started what, suspicious command
// lines and unsigned programs in download folders. Detection only, but a critical command line is suspended
// through the engine's containment and announced.
class ProcessMonitor final : public ProcessMonitoring
{
public:
    struct Dependencies
    {
        // Records the finding without a detection banner.
        std::function<void(const SecurityFinding&)> record;
        // Suspends the process, unless its pid now belongs to a process with another start time.
        std::function<bool(std::int32_t pid, qint64 startTime)> suspend;
        std::function<bool(const QString& path)> isCodeSigned;
        // Told about critical hits; absent, they are only recorded.
        Notifier* notifier = nullptr;
        // The client's program folder, around which the product's own programs lie; empty for the running
        // program's.
        QString binDirectory;
    };

    static constexpr qsizetype historyLimit = 4096;

    explicit ProcessMonitor(Dependencies dependencies);
    ~ProcessMonitor() override;

    // Does nothing while running; the first pass follows one interval later.
    void start() override;
    // Waits for a pass under way, then forgets what was seen and reported.
    void stop() override;

    // Takes effect at the next start().
    void setInterval(std::chrono::milliseconds interval);

    // One sampling pass.
    void tick();

private:
    // A process: its pid and the start time that tells a reused pid apart.
    using Process = std::pair<std::int32_t, qint64>;

    void raise(const ProcessHit& hit, const ProcessFact& fact);

    Dependencies m_dependencies;

    std::mutex m_lock;
    std::chrono::milliseconds m_interval { 2000 };
    QHash<std::int32_t, QString> m_parentHistory;
    // What each running process was reported for; forgotten when it ends, so no process's hit mutes another's.
    QHash<Process, QSet<QString>> m_alerted;

    // Starting and stopping; never taken inside a pass.
    std::mutex m_control;
    OwnedThread m_thread;
    QTimer* m_timer = nullptr; // lives on m_thread
};

} // namespace zarvo
