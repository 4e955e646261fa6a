#pragma once

#include "ZarvoClient/Core/OperationError.h"
#include "ZarvoClient/Core/ScanRecords.h"
#include "ZarvoClient/Security/Protection/ScanSchedule.h"
#include "ZarvoFoundation/SerialQueue.h"
#include "ZarvoFoundation/SerialQueueSet.h"

#include <QStringList>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>

namespace zarvo {

class EndpointSecurity;

// On-demand file scans: a walk over the mode's folders, counting, runs on its own queue while a few scanning queues
// take what it found in batches and scan each file with the engine's one-file scan; findings are kept in walk
// order. Findings stay in the scan's own files ("scan_runs.json", at most 50 runs, and "scan_findings.json"), never
// in the detection history. Callable from any thread; runs go one at a time on the scan's queue.
class PCScan final
{
public:
    struct Roots
    {
        QStringList quick;
        QStringList full;
    };
    // Quick: where downloads and startup files land; full: the home folder and the program folders.
    static Roots defaultRoots();

    static constexpr qint64 maxFileBytes = 256LL << 20;
    static constexpr qsizetype maxRuns = 50;
    // Files scanned at once: half the processors, at most four, and at least two so that a large file does not hold
    // up the rest.
    static std::size_t scannerCount();

    // The one-file scan; the engine's own unless given. `resolvedPath` names the same file through no link. Called
    // from several threads at once.
    using FileScanner = std::function<QList<SecurityFinding>(const QString& path, const QString& resolvedPath)>;

    PCScan(EndpointSecurity& engine, Roots roots = defaultRoots());
    PCScan(EndpointSecurity& engine, Roots roots, FileScanner scanFile);
    ~PCScan();
    PCScan(const PCScan&) = delete;
    PCScan& operator=(const PCScan&) = delete;

    // The instance the composition root installed.
    static PCScan& shared();

    // The new run's id; refused while a run is going.
    std::expected<QString, OperationError> start(const QString& mode);
    void cancel();
    ScanStatus currentStatus();
    QList<SecurityFinding> results(const QString& runID, qsizetype offset, qsizetype limit);
    // "quarantine", "trust" or "ignore"; the decision is saved at once.
    std::expected<QString, OperationError> act(const QString& findingID, const QString& action);
    bool deleteRun(const QString& id);
    QList<ScanRun> recentRuns(qsizetype limit);
    void clearRuns();

    // Replaces the schedule's timer: armed schedules start a scan every intervalHours `hour`s.
    void rearmTimer(const ScanSchedule& schedule, std::chrono::milliseconds hour = std::chrono::hours(1));

    // Every job queued so far has run (tests, shutdown).
    void waitForRuns();
    // The scan's queue, where scheduled starts run too.
    SerialQueue& queue() { return m_queue; }

private:
    void run(const QString& mode, const QString& runID);
    // Stops, answering false, once `body` does. Each file comes with its path through no link: the root's
    // resolved once, and below it the walk follows no link.
    bool eachFile(const QStringList& roots, const std::function<bool(const QString&, const QString&)>& body) const;
    void loadPersistedLocked();
    void savePersistedLocked();
    bool cancelRequested();

    EndpointSecurity& m_engine;
    const Roots m_roots;
    const FileScanner m_scanFile;

    std::mutex m_lock;
    ScanStatus m_status;
    QList<SecurityFinding> m_findings;
    QList<ScanRun> m_runs;
    bool m_cancelRequested = false;

    // Both ended after the run queue, whose runs wait on them.
    SerialQueue m_walkQueue { "PCScanWalk" };
    SerialQueueSet m_scanQueues { "PCScanFiles", scannerCount() };
    SerialQueue m_queue { "PCScan" };
    std::unique_ptr<ScanScheduleTimer> m_scheduleTimer; // ended before the queue
};

} // namespace zarvo
