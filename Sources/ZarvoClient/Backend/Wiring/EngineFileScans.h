#pragma once

#include "ZarvoClient/Backend/RegisteredServices.h"

namespace zarvo {

class PCScan;

// The back end's scan schedule, armed on the protection engine's file scans.
class EngineFileScans final : public FileScans
{
public:
    explicit EngineFileScans(PCScan& scan);

    void rearmTimer(const ScanSchedule& schedule) override;

private:
    PCScan& m_scan;
};

} // namespace zarvo
