#pragma once

#include "ZarvoFoundation/PollLoop.h"

#include <QString>

#include <chrono>
#include <optional>

namespace zarvo {

class PCScan;

// The stored schedule of "scan_schedule.json"; only a timer event writes the file, and only its lastRunAt.
struct ScanSchedule
{
    bool enabled = false;
    qint64 intervalHours = 24;
    QString mode = QStringLiteral("quick");
    QString lastRunAt;

    bool operator==(const ScanSchedule&) const = default;

    // The default schedule (disabled) when the file is missing, unreadable or lacks a key.
    static ScanSchedule load();
    static QString file();
    // An interval below one hour counts as disabled: a scan is never started without pause.
    bool armed() const { return enabled && intervalHours >= 1; }
};

// Starts scans on the monotonic clock, which stands still while the computer sleeps. Each event reads the
// file again, so a schedule disabled meanwhile wins, and stamps lastRunAt only after a scan really started.
class ScanScheduleTimer final
{
public:
    ScanScheduleTimer(PCScan& scan, const ScanSchedule& schedule, std::chrono::milliseconds hour);
    ~ScanScheduleTimer();
    ScanScheduleTimer(const ScanScheduleTimer&) = delete;
    ScanScheduleTimer& operator=(const ScanScheduleTimer&) = delete;

    // One event: starts the stored schedule's scan unless it was disabled meanwhile, and stamps lastRunAt
    // only when the scan really started.
    static void fire(PCScan& scan);

private:
    void arm(std::chrono::steady_clock::duration interval);

    PCScan& m_scan;
    PollLoop m_loop;
};

} // namespace zarvo
