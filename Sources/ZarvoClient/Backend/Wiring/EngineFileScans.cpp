#include "ZarvoClient/Backend/Wiring/EngineFileScans.h"

#include "ZarvoClient/Security/Protection/PCScan.h"

namespace zarvo {

EngineFileScans::EngineFileScans(PCScan& scan)
    : m_scan(scan)
{
}

void EngineFileScans::rearmTimer(const ScanSchedule& schedule)
{
    m_scan.rearmTimer(schedule);
}

} // namespace zarvo
