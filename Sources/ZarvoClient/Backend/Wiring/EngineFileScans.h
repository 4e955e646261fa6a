#pragma once

#include "ZarvoClient/Backend/RegisteredServices.h"

namespace zarvo {

class PCScan;

// The back end's scan history and schedule, answered by the protection engine's file scans.
class EngineFileScans final : public FileScans
{
public:
    explicit EngineFileScans(PCScan& scan);

    void rearmTimer(const Schedule& schedule) override;
    QList<Run> storedRuns() override;
    void clearRuns() override;

private:
    PCScan& m_scan;
};

} // namespace zarvo
