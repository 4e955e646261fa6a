#include "ZarvoClient/Backend/Wiring/EngineFileScans.h"

#include "ZarvoClient/Security/Protection/PCScan.h"

namespace zarvo {

EngineFileScans::EngineFileScans(PCScan& scan)
    : m_scan(scan)
{
}

void EngineFileScans::rearmTimer(const Schedule& schedule)
{
    m_scan.rearmTimer({ schedule.enabled, schedule.intervalHours, schedule.mode, schedule.lastRunAt });
}

QList<FileScans::Run> EngineFileScans::storedRuns()
{
    QList<Run> runs;
    for (const ScanRun& run : m_scan.recentRuns(PCScan::maxRuns))
        runs.append({ run.id, run.mode, run.startedAt, run.finishedAt, run.filesScanned, run.findingsCount });
    return runs;
}

void EngineFileScans::clearRuns()
{
    m_scan.clearRuns();
}

} // namespace zarvo
